#pragma once
// Small pieces the windows' forms are built from.
#include "workflows/ChainPlan.h" // tr8, the one conversion of a source text for display

#include <QString>

class QGridLayout;
class QWidget;

// The captions and defaults of every window's controller address boxes.
namespace connection_text {
inline constexpr char kAddress[] = "Adres Nodarix-a";
inline constexpr char kAddressInitial[] = "192.168.0.177";
inline constexpr char kTcpPort[] = "Port TCP";
inline constexpr char kTcpPortInitial[] = "7080";
inline constexpr char kPassword[] = "Hasło sterowania";
inline constexpr char kPasswordInitial[] = "8052";
} // namespace connection_text

// Places a caption above its control: the caption at `row`, the control at `row` + 1.
void captioned(QGridLayout* grid, int row, int column, const QString& caption, QWidget* field);

// What a window's file dialog asks for.
struct TFileDialogSpec {
    bool Save = false;
    QString Filter;           // "description (*.ext)"
    QString DefaultExtension; // without the dot
};

// Shows the file dialog; the chosen file, or empty text when cancelled. The dialog opens in the
// folder of the file last chosen in a dialog of the same window (kept between runs), the first time
// in the start-up directory.
QString runFileDialog(QWidget* parent, const TFileDialogSpec& spec);

// Where the tool keeps what it remembers between runs (the folders of the file dialogs).
inline constexpr char kSettingsOrganization[] = "Nodarix";
inline constexpr char kSettingsApplication[] = "nodarix-tool";
// The settings key of the folder last used by the file dialogs of `window`.
QString lastFolderKey(const QWidget& window);
