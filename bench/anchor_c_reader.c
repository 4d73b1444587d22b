/* The simplest program doing what `nimbrel-tools record` does with the live stream: it listens
 * to the unit on a serial device (9600 baud, 8N1, raw), finds each sync byte 0, takes the 22
 * bytes of the frame after it and writes one line a frame, as a D file holds them: the count,
 * the ten raw values (128 x first byte + second byte of each pair at 2-3 ... 20-21) and the
 * time as hh:mm:ss, TAB-separated. It blocks in poll() and reads whatever the device holds.
 *
 *   anchor_c_reader DEVICE OUT-FILE    runs until SIGTERM or SIGINT
 *
 * bench/ratios.py times the recorder against it. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stopRequested = 0;

static void onSignal(int sig) {
    (void)sig;
    stopRequested = 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fputs("usage: anchor_c_reader DEVICE OUT-FILE\n", stderr);
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    struct termios t;
    if (tcgetattr(fd, &t) != 0) {
        perror(argv[1]);
        return 1;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIFLUSH);

    FILE* out = fopen(argv[2], "w");
    if (!out) {
        perror(argv[2]);
        return 1;
    }
    unsigned char frame[22];
    int have = -1; /* -1: looking for the sync byte; else the frame bytes so far */
    long count = 0;
    while (!stopRequested) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            perror("poll");
            return 1;
        }
        unsigned char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) {
            fputs("anchor_c_reader: the device hung up\n", stderr);
            return 1;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (have < 0) {
                if (buf[i] == 0) have = 0;
                continue;
            }
            frame[have++] = buf[i];
            if (have < 22) continue;
            have = -1;
            time_t now = time(NULL);
            struct tm local;
            localtime_r(&now, &local);
            fprintf(out, "%ld\t", count++);
            for (int k = 2; k < 22; k += 2)
                fprintf(out, "%d\t", 128 * frame[k] + frame[k + 1]);
            fprintf(out, "%02d:%02d:%02d\r\n", local.tm_hour, local.tm_min, local.tm_sec);
            fflush(out);
        }
    }
    fclose(out);
    close(fd);
    return 0;
}
