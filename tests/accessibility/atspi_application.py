"""What the AT-SPI readers of Nimbrel share: finding the program on the accessibility bus."""
import time

import pyatspi


def application(pid, seconds=60):
    """The accessible application of process `pid`, once it is on the bus; None after `seconds`."""
    end = time.time() + seconds
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None
