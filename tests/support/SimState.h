#pragma once
// Reads what the simulator stored in its state file (--state FILE), for tests that check what a
// controller received or kept.
#include <QByteArray>
#include <QString>
#include <map>

// The extension module records by module number (request code - 0x20); empty when the file is
// missing, not a state file, or holds no record.
std::map<int, QByteArray> StoredExtRecords(const QString& stateFile);

// The image `kind` (flash, qpa-settings, qpa-texts, qpb-settings, qpb-vars) of the memory a stopped
// simulator saved in its state file, as "nodarix-sim --export" writes it; empty when it cannot.
QByteArray ExportedImage(const QString& stateFile, const QString& kind);
