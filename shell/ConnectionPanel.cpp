/*
 * Builds and runs the connection and status groups that a controller window places in its layout.
 * Widgets are added as rows at the end of the window's grid, and each control that locking handles
 * is recorded with its mark. Chains bound with BindChain report status and progress into the
 * status group, and their end clears `busy` and releases the controls. StartChain sets `busy` and
 * locks the controls around a chain's start. A 100 ms timer copies the network scan into the
 * address box, and any edit of the address or port drops the controller binding made after
 * recognition.
 */
#include "shell/ConnectionPanel.h"

#include "shell/FormParts.h"
#include "workflows/ControllerIdentity.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Every text the panel shows, in one place.
namespace text {
const char* const kConnectionGroup = "Parametry połączenia";
const char* const kJumperNote = "Proszę zamontować w NodaRix-ie zworę odblokowującą programowanie.";
const char* const kRecognise = "Rozpoznaj Nodarix-a";
const char* const kEdition = "Docelowa wersja Nodarix-a";
const char* const kLanguage = "Język";
const char* const kStatusGroup = "Status";
const char* const kBound = "Nodarix: %1\npod adresem %2:%3";
const char* const kNotBound = "Nodarix: nie sprawdzono";
} // namespace text

constexpr int kPasswordMaxLength = 16;

} // namespace

TConnectionPanel::TConnectionPanel(QWidget& window, TConnectionPanelParts parts)
    : QObject(&window), CommUdp(std::make_unique<TCommUdp>()) {
    ConnectionGroup = new QGroupBox(tr8(text::kConnectionGroup), &window);
    ConnectionLayout = new QGridLayout(ConnectionGroup);
    ConnectionLayout->setVerticalSpacing(4);

    ComboEdit1 = new QComboBox(ConnectionGroup);
    ComboEdit1->setEditable(true);
    ComboEdit1->setInsertPolicy(QComboBox::NoInsert);
    // No completion: what the installer types is the address, never a listed one it begins.
    ComboEdit1->setCompleter(nullptr);
    ComboEdit1->setEditText(tr8(connection_text::kAddressInitial));
    Edit2 = new QLineEdit(tr8(connection_text::kTcpPortInitial), ConnectionGroup);
    Edit3 = new QLineEdit(tr8(connection_text::kPasswordInitial), ConnectionGroup);
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setMaxLength(kPasswordMaxLength);
    // Each row goes at the grid's current rowCount, so rows appear in call order: address, port,
    // password, then the note and the controller label.
    captioned(ConnectionLayout, ConnectionLayout->rowCount(), 0, tr8(connection_text::kAddress), ComboEdit1);
    captioned(ConnectionLayout, ConnectionLayout->rowCount(), 0, tr8(connection_text::kTcpPort), Edit2);
    captioned(ConnectionLayout, ConnectionLayout->rowCount(), 0, tr8(connection_text::kPassword), Edit3);
    JumperNote = new QLabel(tr8(text::kJumperNote), ConnectionGroup);
    JumperNote->setWordWrap(true);
    ConnectionLayout->addWidget(JumperNote, ConnectionLayout->rowCount(), 0);
    ControllerLabel = new QLabel(ConnectionGroup);
    ControllerLabel->setWordWrap(true);
    ControllerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ControllerLabel->setContentsMargins(0, 4, 0, 0);
    ConnectionLayout->addWidget(ControllerLabel, ConnectionLayout->rowCount(), 0);
    // Nothing is bound yet, so the label starts with the "not checked" text.
    showBound();
    // Marked true, so these inputs are enabled again when a chain ends.
    AddControl(ComboEdit1, true);
    AddControl(Edit2, true);
    AddControl(Edit3, true);

    // The status group comes first: the recognition chain is bound to it.
    StatusGroup = new QGroupBox(tr8(text::kStatusGroup), &window);
    auto* status = new QVBoxLayout(StatusGroup);
    ProgressBar1 = new QProgressBar(StatusGroup);
    ProgressBar1->setOrientation(Qt::Horizontal);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    SInfo = new QLabel(StatusGroup);
    SInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(ProgressBar1);
    status->addWidget(SInfo);

    if (parts.Recognition) {
        Button8 = new QPushButton(tr8(text::kRecognise), ConnectionGroup);
        ConnectionLayout->addWidget(Button8, ConnectionLayout->rowCount(), 0);
        ComboBox1 = new QComboBox(ConnectionGroup);
        ComboBox1->addItems(EditionNames());
        // With no entry chosen, EditionIndex returns -1 until recognition sets an index.
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEnabled(false);
        captioned(ConnectionLayout, ConnectionLayout->rowCount(), 0, tr8(text::kEdition), ComboBox1);
        AddControl(Button8, true);
        Recognition = new TRecognitionChain(NodarixVersion, this);
        BindChain(*Recognition);
        connect(Recognition, &TRecognitionChain::recognised, this, [this](int edition) {
            ComboBox1->setCurrentIndex(edition);
            // The panel binds only when an edition was found and Button8Click stored a target;
            // otherwise any earlier binding ends and `unbound` may fire.
            if (edition != kEditionNone && recognitionTarget)
                BindController(*recognitionTarget, NodarixVersion);
            else
                UnbindController();
            emit recognised(edition);
        });
        connect(Button8, &QPushButton::clicked, this, &TConnectionPanel::Button8Click);
    }
    if (parts.Language) {
        LanguageRow = new QWidget(ConnectionGroup);
        auto* row = new QVBoxLayout(LanguageRow);
        row->setContentsMargins(0, 0, 0, 0);
        // The row uses the grid's spacing of 4, so it looks the same when moved to another group.
        row->setSpacing(ConnectionLayout->verticalSpacing());
        ComboBox2 = new QComboBox(LanguageRow);
        ComboBox2->addItems(LanguageNames());
        ComboBox2->setCurrentIndex(-1);
        ComboBox2->setEnabled(false);
        auto* label = new QLabel(tr8(text::kLanguage), LanguageRow);
        label->setBuddy(ComboBox2);
        row->addWidget(label);
        row->addWidget(ComboBox2);
        ConnectionLayout->addWidget(LanguageRow, ConnectionLayout->rowCount(), 0);
    }

    // A listed port is taken when an entry is chosen from the list, or when editing of the address
    // ends with an address equal to a listed one; any change of the address or port ends a binding.
    connect(ComboEdit1, &QComboBox::activated, this, &TConnectionPanel::ComboEdit1Change);
    connect(ComboEdit1->lineEdit(), &QLineEdit::editingFinished, this, &TConnectionPanel::ComboEdit1Change);
    // ListRefreshTick blocks these signals while it rebuilds the list, so a refresh by itself
    // never ends a binding.
    connect(ComboEdit1, &QComboBox::currentTextChanged, this, &TConnectionPanel::UnbindController);
    connect(ComboEdit1, &QComboBox::activated, this, &TConnectionPanel::UnbindController);
    connect(Edit2, &QLineEdit::textChanged, this, &TConnectionPanel::UnbindController);
    // The timer is a child of the panel. Its first tick starts the scan, and later ticks copy new
    // entries.
    ListTimer = new QTimer(this);
    ListTimer->setInterval(kListRefreshMs);
    connect(ListTimer, &QTimer::timeout, this, &TConnectionPanel::ListRefreshTick);
    ListTimer->start();
}

TConnectionPanel::~TConnectionPanel() {
    // Chains are stopped and the pool released before the discovery object goes. ListRefreshTick
    // and ComboEdit1Change return early once CommUdp is null.
    FormClose();
    ListTimer->stop();
    CommUdp.reset();
}

// Affects only a pool created after this call; an existing pool keeps the time-outs it was made
// with.
void TConnectionPanel::SetPoolTimeouts(quint32 conn, quint32 read) {
    connTimeout = conn;
    readTimeout = read;
}

TCommTask& TConnectionPanel::Pool() {
    // Created lazily. After ReleasePool the next call builds a new pool with the current
    // time-outs.
    if (!CommTask)
        CommTask = std::make_unique<TCommTask>(connTimeout, readTimeout);
    return *CommTask;
}

void TConnectionPanel::ReleasePool() {
    // The field is cleared before the pool is released, so nothing polls a pool being joined.
    std::unique_ptr<TCommTask> pool = std::move(CommTask);
    pool.reset();
}

std::optional<TLinkTarget> TConnectionPanel::LinkTarget() {
    const QString host = ComboEdit1->currentText();
    const QString port = Edit2->text();
    if (host.isEmpty() || port.isEmpty())
        return std::nullopt;
    // The target captures `this` and reaches the pool through Pool(), so no pool exists until a
    // task asks for one, and the target must not outlive the panel.
    return TLinkTarget{[this]() -> TCommTask& { return Pool(); }, host, PortNumber(port), Edit3->text()};
}

TConnectionPanel::Control* TConnectionPanel::find(const QWidget* control) {
    // A linear search that returns the first entry for the widget, or null when it was never
    // added.
    for (Control& c : controls)
        if (c.widget == control)
            return &c;
    return nullptr;
}

void TConnectionPanel::AddControl(QWidget* control, bool mark) {
    // Adding a control twice updates its mark instead of adding a second entry.
    if (Control* known = find(control)) {
        known->mark = mark;
        return;
    }
    controls.push_back({control, mark});
}

void TConnectionPanel::SetMark(QWidget* control, bool mark) {
    // A control that was never added is ignored.
    if (Control* c = find(control))
        c->mark = mark;
}

bool TConnectionPanel::Mark(const QWidget* control) const {
    for (const Control& c : controls)
        if (c.widget == control)
            return c.mark;
    // Unknown controls count as unmarked.
    return false;
}

void TConnectionPanel::DisableControls() {
    for (const Control& c : controls)
        if (c.widget)
            c.widget->setEnabled(false);
}

void TConnectionPanel::EnableControls() {
    for (const Control& c : controls)
        if (c.widget)
            c.widget->setEnabled(c.mark);
}

void TConnectionPanel::BindChain(TChain& chain) {
    connect(&chain, &TChain::status, this, &TConnectionPanel::ShowStatus);
    connect(&chain, &TChain::progressMaximum, ProgressBar1, &QProgressBar::setMaximum);
    connect(&chain, &TChain::progressPosition, this, &TConnectionPanel::ShowProgress);
    connect(&chain, &TChain::finished, this, [this] {
        busy = false;
        EnableControls();
    });
    // Held as a QPointer, so FormClose skips chains that have already been deleted.
    chains.emplace_back(&chain);
}

bool TConnectionPanel::StartChain(const std::function<bool(const TLinkTarget&)>& start) {
    const std::optional<TLinkTarget> target = LinkTarget();
    if (busy || !target)
        return false;
    // `busy` is set before `start` runs, so a chain that finishes inside `start` can clear it
    // through its finished handler. For example, if start returns false, busy is reset and the
    // controls stay as they were.
    busy = true;
    if (!start(*target)) {
        busy = false;
        return false;
    }
    // A chain that ended while it started has released the controls already.
    if (busy)
        DisableControls();
    return true;
}

void TConnectionPanel::BindController(const TLinkTarget& target, const TNodarixVersion& version) {
    // Replaces any earlier binding without emitting `unbound`.
    bound = TBoundController{target, version};
    showBound();
}

void TConnectionPanel::UnbindController() {
    // `unbound` is emitted only when a binding existed, so a run of edits reports it once.
    if (!bound)
        return;
    bound.reset();
    showBound();
    emit unbound();
}

void TConnectionPanel::showBound() {
    if (!bound) {
        ControllerLabel->setText(tr8(text::kNotBound));
        return;
    }
    // The two-argument arg fills %1 and %2 with the controller name and host; the next arg fills
    // %3 with the port.
    ControllerLabel->setText(
        tr8(text::kBound).arg(ControllerName(bound->Version), bound->Target.Host).arg(bound->Target.Port));
}

void TConnectionPanel::ShowStatus(const QString& text) {
    SInfo->setText(text);
}

void TConnectionPanel::ShowProgress(int position) {
    // QProgressBar::setValue paints at once whenever the shown percentage changes, for programs that
    // hold up the event loop. This one never does, so the bar is painted with the window's next
    // update instead: a progress report then costs no paint and flush of its own on the UI thread.
    ProgressBar1->setUpdatesEnabled(false);
    ProgressBar1->setValue(position);
    ProgressBar1->setUpdatesEnabled(true); // schedules the bar's paint
}

int TConnectionPanel::EditionIndex() const {
    // Without the recognition part this is kEditionNone; with the box, it is -1 until recognition
    // chooses an entry.
    return ComboBox1 ? ComboBox1->currentIndex() : kEditionNone;
}

void TConnectionPanel::ChooseLanguage(const TNodarixVersion& version) {
    const int index = LanguageIndex(version);
    // A negative index means the version matched no language; the box keeps its choice.
    if (ComboBox2 && index >= 0)
        ComboBox2->setCurrentIndex(index);
}

void TConnectionPanel::FormClose() {
    for (const QPointer<TChain>& chain : chains)
        if (chain)
            chain->Stop();
    ReleasePool();
}

void TConnectionPanel::ListRefreshTick() {
    if (!CommUdp)
        return;
    // The first tick only starts the scan and sets ShownEntries to 0, so the next tick compares
    // the count against 0.
    if (ShownEntries < 0) {
        ShownEntries = 0;
        CommUdp->ScanNodarixs();
        return;
    }
    const qint32 count = CommUdp->ScanCount();
    // Only the count is compared: if the scan has 3 entries and 3 are shown, nothing is copied,
    // even when an entry's text changed.
    if (count == ShownEntries)
        return;
    // The list is rebuilt whole, in scan order; the address text stays as it was.
    const QSignalBlocker blocker(ComboEdit1);
    const QString address = ComboEdit1->currentText();
    ComboEdit1->clear();
    ShownEntries = count;
    for (qint32 i = 0; i < count; ++i)
        ComboEdit1->addItem(CommUdp->GetScanParam(i, udp::kFieldAddress));
    // No list entry is selected, and the text typed before the rebuild is put back.
    ComboEdit1->setCurrentIndex(-1);
    ComboEdit1->setEditText(address);
}

void TConnectionPanel::ComboEdit1Change() {
    if (!CommUdp)
        return;
    // Only an exact, case-sensitive match counts. The index is also checked against ScanCount,
    // because the list can differ from the scan between ticks.
    const int i = ComboEdit1->findText(ComboEdit1->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An address that matches no entry leaves the port box as it was.
    if (i >= 0 && i < CommUdp->ScanCount())
        Edit2->setText(CommUdp->GetScanParam(i, udp::kFieldTcpPort));
}

void TConnectionPanel::Button8Click() {
    // Without the recognition part there is no chain to start.
    if (!Recognition)
        return;
    StartChain([this](const TLinkTarget& target) {
        // Stored for the recognised handler, which binds to this target; returning true locks the
        // controls.
        recognitionTarget = target;
        Recognition->Start(target);
        return true;
    });
}
