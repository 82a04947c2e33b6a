#pragma once
// Protocol faults the simulator can inject, one per run, so that every failure path of the client
// can be rehearsed against a real socket.
#include <QString>
#include <cstdint>
#include <optional>

namespace sim {

enum class Fault {
    None,
    Silent,       // read the request, never answer (the client runs into its read time-out)
    CloseAfter,   // close the connection right after the Nth reply on it
    WrongAddress, // block replies echo the address of a neighbouring block
    WrongLength,  // replies carry one payload byte more than they should (length field agrees)
    WrongCode,    // replies carry a wrong reply code
    Ack,          // extension module acknowledgement with result code N instead of 1
    Refuse,       // replies carry a refusal: result 0 in an acknowledgement, 0xFF in any other reply's
                  // argument byte (where the controller puts 0)
    PowerCut,     // after N flash write blocks the next is neither stored nor answered and the
                  // connection drops, once per run: the controller lost power in mid-upload
    // Faults of the controller rather than of its answers: every exchange is answered as usual.
    IgnoreFirmware,  // a restart after a firmware upload keeps the old firmware (and its version)
    BadSettingsByte, // byte N of the settings image is stored inverted whenever a write covers it
};

struct FaultPlan {
    Fault fault = Fault::None;
    int value = 0;     // N of close-after, ack, power-cut and bad-settings-byte
    int after = 0;     // the first `after` matching exchanges are answered correctly
    int onlyCode = -1; // if >= 0, only requests with this code are faulted and counted

    // Parses one --fault value; several may be joined with commas ("wrong-address,fault-after=9").
    // Names: silent, close-after=N, wrong-address, wrong-length, wrong-code, ack=N (0..255),
    // refuse, power-cut=N, ignore-firmware, bad-settings-byte=N, fault-after=N, fault-code=HEX.
    // At most one fault per run.
    bool parse(const QString& text, QString* error);

    // The fault spoils exchanges (and fault-after and fault-code count them); false for the faults
    // of the controller's memory and restart.
    bool onExchanges() const { return fault != Fault::IgnoreFirmware && fault != Fault::BadSettingsByte; }

    QString describe() const;
};

QString faultName(Fault f);

} // namespace sim
