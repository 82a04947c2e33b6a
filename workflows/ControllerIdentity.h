#pragma once
// Which controller a version record belongs to. A write goes to the controller that was checked:
// before anything is sent, the controller is asked for its version record again and compared with
// the one the check read. Simulators and real controllers can share a serial number, so the serial
// alone does not tell them apart; the MAC address, edition, version and programming jumper count too.
#include "comm/Frame.h"

#include <QStringList>

// Whether the programming jumper is part of the comparison: an update needs it fitted as checked, a
// settings write does not depend on it.
enum class TJumperCheck { Compared, Ignored };

// The fields in which `now` differs from `checked`, named in Polish for the status line ("numer
// seryjny", "adres MAC", "wykonanie", "wersja", "zwora"); empty when both name the same controller.
QStringList ControllerDifferences(const TNodarixVersion& checked, const TNodarixVersion& now,
                                  TJumperCheck jumper = TJumperCheck::Compared);

// The refusal when the controller that answers is not the checked one (nothing is written then).
QString OtherControllerText(const QStringList& differences);

// "QPA V4.1.1, nr 12345678": how a window names the controller it is bound to.
QString ControllerName(const TNodarixVersion& version);
