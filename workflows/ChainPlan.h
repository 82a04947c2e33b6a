#pragma once
// What the controller chains share: the status texts more than one chain shows, their conversion
// for display, and the progress plan. Each stands here once, for every chain that shows it.
#include "comm/TaskRecords.h"

#include <QString>

// The texts below are UTF-8; this is what a chain or a window shows of them.
inline QString tr8(const char* text) {
    return QString::fromUtf8(text);
}

// Status texts shared by the chains that read a QPA configuration and build flash images.
inline constexpr char kSettReadText[] = "Odczyt konfiguracji nodarix-a ...";
inline constexpr char kSettReadOkText[] = "Konfiguracja odczytana.";
inline constexpr char kTextsReadText[] = "Odczyt tekstów nodarix-a ...";
inline constexpr char kTextsReadOkText[] = "Teksty odczytane.";
inline constexpr char kConfigOkText[] = "Konfiguracja OK."; // a configuration read back or restored
inline constexpr char kNoLanguageText[] = "Błąd: nie określono języka programu.";
inline constexpr char kImageFailedText[] = "Błąd: nie można pobrać zasobów programu.";
inline constexpr char kListNotSavedText[] = "Uwaga: nie zapisano listy plików: %1"; // file: reason
inline constexpr char kBackupText[] = "Kopia konfiguracji: %1";                     // the backup's folder
inline constexpr char kBackupFailedText[] = "Błąd: nie można zapisać kopii konfiguracji (%1).";

// The progress plan. A chain's bar counts the bytes it moved: each step ends where the next begins,
// and while a block task runs, its Progres (percent) times its image's factor stands for its bytes.
constexpr int ProgressFactor(int imageBytes) {
    return imageBytes / 100;
}

inline constexpr int kQPASettingsFactor = ProgressFactor(kQpaSettingsSize); // 81
inline constexpr int kQPATextsFactor = ProgressFactor(kQpaTextsSize);       // 327
inline constexpr int kQPBSettingsFactor = ProgressFactor(kQpbSettingsSize); // 655
inline constexpr int kQPBVarsFactor = ProgressFactor(kQpbVarsSize);         // 166
inline constexpr int kFlashFactor = ProgressFactor(kFlashImageSize);        // 5242

// Where a QPA configuration read (settings, then texts) ends, and a QPB one (settings, then variables).
inline constexpr int kQPASettingsEnd = kQpaSettingsSize;             // 8192
inline constexpr int kQPATextsEnd = kQPASettingsEnd + kQpaTextsSize; // 40960
inline constexpr int kQPBSettingsEnd = kQpbSettingsSize;             // 65536
inline constexpr int kQPBVarsEnd = kQPBSettingsEnd + kQpbVarsSize;   // 82176
// A whole flash image sent after a QPA configuration read, or on its own.
inline constexpr int kQPAImageEnd = kQPATextsEnd + kFlashImageSize; // 565248
inline constexpr int kFlashImageEnd = kFlashImageSize;              // 524288
