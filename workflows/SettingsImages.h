#pragma once
// The configuration a settings workflow holds: both editions' images, the circuit label tables the
// text readers fill, and the configuration text last produced or loaded. Large: keep it on the heap.
#include "config/Edition.h"
#include "config/Records.h"

#include <QString>
#include <tuple>

struct TSettingsImages {
    TNodarixQPAConfig NodarixQPAConfig;
    TNodarixQPAText NodarixQPAText;
    TNodarixQPBConfig NodarixQPBConfig;
    TNodarixQPBVars NodarixQPBVars;
    TDCircuitRemap DCircuitRemap;
    TACircuitRemap ACircuitRemap;
    QString Settings;

    TSettingsImages() { Clear(); }
    // The cleared state of both editions (Settings is left as it was).
    void Clear();

    // The held record of a type: an edition's records by TEditionRecords' Config and Companion.
    template <class Record> Record& Held() {
        return std::get<Record&>(
            std::tie(NodarixQPAConfig, NodarixQPAText, NodarixQPBConfig, NodarixQPBVars));
    }
    template <class Record> const Record& Held() const {
        return std::get<const Record&>(
            std::tie(NodarixQPAConfig, NodarixQPAText, NodarixQPBConfig, NodarixQPBVars));
    }
};

// The result of reading a configuration text into the images.
struct TTextRead {
    bool Ok = false;
    QString Status;     // the status text to show
    int FailedLine = 0; // 1-based line where a reader stopped; 0 when none
    // After a successful read: the warning about lines the read passed over (PassedOverWarning,
    // "" when none) and the 1-based number of the first of them (0 when none).
    QString Warning;
    int WarningLine = 0;
};

// The configuration text of the held images of an edition (kEditionQPA or kEditionQPB).
QString ImagesToText(const TSettingsImages& images, int edition, const QString& version, QChar pcb,
                     bool OnlyConfigured);

// Reads a text into the held images of an edition; they change only when the read succeeds (the
// reader works on a copy). Append adds to what is held (AutoPlace and
// KeepCurrent on) instead of starting from the cleared state. The status is "Konfiguracja Ok."
// (okText) on success, the reader's message on failure, and "Błąd: nie rozpoznano typu
// Nodarix-a." with no edition, in which case nothing is read.
TTextRead TextToImages(TSettingsImages& images, int edition, const QString& text, bool append,
                       const char* okText = "Konfiguracja Ok.");

extern const char* const kNoEditionText; // "Błąd: nie rozpoznano typu Nodarix-a."

// A configuration's identity: the SHA-256 (64 lowercase hexadecimal digits) of its canonical text,
// the writer's text (configured resources only) of the images the text reads into, with the text's
// own #version line. A file and a controller holding the same configuration so give the same hash
// whatever the file's line ends or encoding. Empty when the text names no edition or does not
// read; `error` then says why (with the line number when the reader stopped).
QString ConfigurationHash(const QString& text, QString& error);
