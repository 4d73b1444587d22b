#include "platform/serial_control.h"

#include <QSerialPort>

#include <algorithm>

namespace nimbrel {

namespace {
QSerialPort::DataBits dataBitsOf(std::int32_t bits) {
    switch (bits) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}

std::string comName(int comPort) {
    return "COM" + std::to_string(comPort);
}
}  // namespace

DeviceSerialControl::DeviceSerialControl(DeviceBinding binding) : binding_(std::move(binding)) {}

DeviceSerialControl::~DeviceSerialControl() = default;

void DeviceSerialControl::setPortOpen(std::int32_t open) {
    if (!open) {
        if (port_) port_->close();
        port_.reset();
        pending_.clear();
        return;
    }
    if (port_) return;
    const int com = settings_.portNumber;
    if (com != 1 && com != 2) {
        throw SerialControlError(comName(com) + " is not a port this program can use");
    }
    const std::string& device = binding_.device(com);
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(device));
    if (!port->open(QIODevice::ReadWrite)) {
        throw SerialControlError("The serial port " + comName(com) + " (" + device +
                                 ") could not be opened: " + port->errorString().toStdString());
    }
    bool set = port->setBaudRate(settings_.baudRate) &&
               port->setDataBits(dataBitsOf(settings_.dataBits)) &&
               port->setParity(QSerialPort::NoParity) && port->setStopBits(QSerialPort::OneStop) &&
               port->setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        std::string why = port->errorString().toStdString();
        port->close();
        throw SerialControlError("The serial port " + comName(com) + " (" + device +
                                 ") could not be set to " + std::to_string(settings_.baudRate) +
                                 " baud: " + why);
    }
    port_ = std::move(port);
    openedName_ = comName(com) + " (" + device + ")";
    pending_.clear();
}

void DeviceSerialControl::M1() {
    if (!port_) return;
    port_->clear(QSerialPort::Input);
    port_->readAll();
    pending_.clear();
}

void DeviceSerialControl::send(const std::string& text) {
    if (!port_) throw SerialControlError("The serial port is not open");
    if (text == "G") {
        // A request starts a conversation: what the unit sent before it (its live stream) is
        // not part of the answer.
        port_->clear(QSerialPort::Input);
        port_->readAll();
        pending_.clear();
    }
    if (port_->write(text.data(), static_cast<qint64>(text.size())) < 0) {
        throw SerialControlError("Sending to the serial port " + openedName_ +
                                 " failed: " + port_->errorString().toStdString());
    }
    port_->flush();
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(std::max(1000, settings_.s6 * 1000))) {
            throw SerialControlError("Sending to the serial port " + openedName_ +
                                     " failed: " + port_->errorString().toStdString());
        }
    }
}

std::string DeviceSerialControl::receive() {
    const size_t wanted =
        settings_.replyLength > 0 ? static_cast<size_t>(settings_.replyLength) : 0;
    const int waitMs = std::max<int>(settings_.s6, 0) * 1000;
    std::string reply;
    reply.swap(pending_);
    if (port_) {
        port_->clearError();
        QByteArray ready = port_->readAll();
        reply.append(ready.constData(), static_cast<size_t>(ready.size()));
        while (reply.size() < wanted && port_->waitForReadyRead(waitMs)) {
            QByteArray more = port_->readAll();
            reply.append(more.constData(), static_cast<size_t>(more.size()));
        }
        // A wait that ends because the unit stopped sending is a time-out; anything else (a
        // device unplugged, a read that failed) is the serial layer's own failure.
        const QSerialPort::SerialPortError error = port_->error();
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
            // A read fails when the line was hung up or the device went away; the system's own
            // text for it ("Inappropriate ioctl for device") tells the user nothing.
            throw SerialControlError("The unit stopped answering on the serial port " +
                                     openedName_ + " after " + std::to_string(reply.size()) +
                                     " of " + std::to_string(wanted) +
                                     " characters: the line was hung up or the device went away.");
        }
    }
    if (reply.size() > wanted) {
        pending_.assign(reply, wanted, std::string::npos);
        reply.resize(wanted);
    }
    return reply;
}

}  // namespace nimbrel
