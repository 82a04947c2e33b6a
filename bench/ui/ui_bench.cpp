// UI responsiveness: how late a 10 ms precise timer on the UI thread fires while the settings window
// reads a QPB controller and while the resources window uploads a resources image into a QPB
// controller's flash, against the same timer with both windows open and nothing running.
// Goal: the 99th percentile of the lateness at most twice the idle one.
//
//   build/bench/ui/ui_bench [seconds] [--check] [--profile]
//
// Each phase gathers at least `seconds` (default 3) of samples, in three rounds taken in turn, so
// that a load elsewhere on the machine falls on every phase alike; the simulator runs at a lower
// priority (UI_BENCH_SIM_EQUAL_PRIORITY=1 keeps it equal). Run it inside
// unshare -n bash -c 'ip link set lo up; ...'. A measurement: it exits 0 whatever it measured, unless
// --check is given and the goal is missed (1); it exits 1 too when a phase could not run (no
// simulator, a read or an upload that failed). --profile adds, per phase, the UI thread's events
// that took the most processor time.
#include "bench/comm/RawLink.h"
#include "shell/ConnectionPanel.h"
#include "windows/NodarixSet.h"
#include "windows/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using namespace bench;

constexpr int kTickMs = 10;
constexpr double kGoalRatio = 2.0;
constexpr int kRounds = 3;
constexpr int kSimulatorNice = 10;

// With profiling on, the processor time of the UI thread spent on each event it delivers (not
// counting events delivered inside another), by receiver and event type.
class ProfilingApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Cost {
        int count = 0;
        double totalMs = 0;
        double longestMs = 0;
    };
    using Costs = std::map<QString, Cost>;

    bool profiling = false;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!profiling || nested > 0 || QThread::currentThread() != thread()) {
            ++nested;
            const bool handled = QApplication::notify(receiver, event);
            --nested;
            return handled;
        }
        // Named before delivery: a receiver may delete itself while handling the event.
        QString what = QString::fromLatin1(receiver->metaObject()->className());
        if (const QObject* parent = receiver->parent())
            what += QLatin1Char('/') + QString::fromLatin1(parent->metaObject()->className());
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        what += QLatin1Char(' ') + (type ? QString::fromLatin1(type) : QString::number(int(event->type())));
        const double start = threadCpuMs();
        ++nested;
        const bool handled = QApplication::notify(receiver, event);
        --nested;
        const double spent = threadCpuMs() - start;
        Cost& cost = costs[what];
        ++cost.count;
        cost.totalMs += spent;
        cost.longestMs = std::max(cost.longestMs, spent);
        return handled;
    }

    Costs takeCosts() { return std::exchange(costs, {}); }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    int nested = 0;
    Costs costs;
};

// A precise 10 ms timer on the UI thread; while recording, each tick's lateness (the interval since
// the previous tick less 10 ms) is kept.
class LatenessProbe {
public:
    LatenessProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (recording && previous >= 0)
                lateness.push_back(double(now - previous) / 1e6 - kTickMs);
            previous = now;
        });
        clock.start();
        timer.start();
    }
    void startRecording() {
        previous = -1;
        recording = true;
    }
    void stopRecording() { recording = false; }
    std::vector<double> lateness;

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 previous = -1;
    bool recording = false;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * double(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// One piece of work repeated through a phase; false when it failed.
using Work = std::function<bool()>;

struct Phase {
    Phase(const char* name, Work once) : name(name), once(std::move(once)) {}
    const char* name;
    Work once;
    std::vector<double> lateness;
    double seconds = 0;
    int runs = 0;
    bool failed = false;
    ProfilingApplication::Costs costs;
};

// Runs the event loop for this long.
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Presses `button` and runs the event loop until `chain` reports its end; whether it ended Done.
bool pressAndWait(QPushButton* button, TChain& chain) {
    QEventLoop loop;
    TChainEnd end = TChainEnd::Failure;
    const auto connection = QObject::connect(&chain, &TChain::finished, &loop, [&](TChainEnd e) {
        end = e;
        loop.quit();
    });
    QTimer::singleShot(0, button, &QPushButton::click);
    loop.exec();
    QObject::disconnect(connection);
    return end == TChainEnd::Done;
}

// Repeats the phase's work until at least `seconds` more of samples are recorded; the time taken.
double measureSlice(Phase& phase, LatenessProbe& probe, ProfilingApplication& app, double seconds) {
    QElapsedTimer clock;
    clock.start();
    probe.lateness.clear();
    app.takeCosts();
    probe.startRecording();
    while (!phase.failed && clock.nsecsElapsed() < qint64(seconds * 1e9)) {
        phase.failed = !phase.once();
        phase.runs += phase.failed ? 0 : 1;
    }
    probe.stopRecording();
    const double taken = double(clock.nsecsElapsed()) / 1e9;
    phase.seconds += taken;
    phase.lateness.insert(phase.lateness.end(), probe.lateness.begin(), probe.lateness.end());
    for (const auto& [what, cost] : app.takeCosts()) {
        auto& sum = phase.costs[what];
        sum.count += cost.count;
        sum.totalMs += cost.totalMs;
        sum.longestMs = std::max(sum.longestMs, cost.longestMs);
    }
    return taken;
}

void printPhase(const Phase& phase, double idleP99) {
    const double p99 = percentile(phase.lateness, 0.99);
    std::printf("%-28s %5zu ticks %5.1f s %4d runs   lateness median %6.3f  p99 %7.3f  max %7.3f ms",
                phase.name, phase.lateness.size(), phase.seconds, phase.runs, median(phase.lateness), p99,
                maximum(phase.lateness));
    if (idleP99 > 0)
        std::printf("   p99/idle %5.2f", p99 / idleP99);
    std::printf("\n");
}

void printCosts(const Phase& phase) {
    std::vector<std::pair<QString, ProfilingApplication::Cost>> costs(phase.costs.begin(), phase.costs.end());
    std::sort(costs.begin(), costs.end(),
              [](const auto& a, const auto& b) { return a.second.totalMs > b.second.totalMs; });
    std::printf("  UI thread in \"%s\", by processor time:\n", phase.name);
    for (std::size_t i = 0; i < std::min<std::size_t>(10, costs.size()); ++i)
        std::printf("    %-56s %6d x  total %8.2f ms  longest %7.3f ms\n", qPrintable(costs[i].first),
                    costs[i].second.count, costs[i].second.totalMs, costs[i].second.longestMs);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProfilingApplication app(argc, argv);
    double seconds = 3;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0)
            check = true;
        else if (std::strcmp(argv[i], "--profile") == 0)
            app.profiling = true;
        else
            seconds = std::max(0.5, std::atof(argv[i]));
    }

    QTemporaryDir dir; // the resources window's start directory (Res.txt)
    // No state file: saving it would take processor time from the UI thread being measured.
    SimProcess sim({QStringLiteral("--edition"), QStringLiteral("QPB"), QStringLiteral("--language"),
                    QStringLiteral("PL")});
    if (!sim.started()) {
        std::fprintf(stderr, "ui_bench: the simulator did not start: %s\n", qPrintable(sim.failure()));
        return 1;
    }
    const quint16 port = sim.port();
    // The simulator stands for a controller elsewhere on the network. Answering at loopback speed it
    // would otherwise compete for the processor with the UI thread being measured, which a real
    // controller never does; at a lower priority it takes what the tool leaves.
    if (!qEnvironmentVariableIsSet("UI_BENCH_SIM_EQUAL_PRIORITY"))
        setpriority(PRIO_PROCESS, static_cast<id_t>(sim.pid()), kSimulatorNice);
    const auto pointAtSimulator = [&](TConnectionPanel& panel) {
        panel.ComboEdit1->setEditText(kHost);
        panel.Edit2->setText(QString::number(port));
    };

    TfmWindows_Nodarix_Set settings;
    pointAtSimulator(*settings.Panel);
    settings.CheckBox1->setChecked(false); // the whole text: the most that the end of a read shows
    settings.show();
    TfmWindows_Resources resources(dir.path());
    pointAtSimulator(*resources.Panel);
    resources.show();
    // The upload needs the edition and the language, which recognition sets.
    if (!pressAndWait(resources.Panel->Button8, *resources.Panel->Recognition) ||
        !resources.Button1->isEnabled()) {
        std::fprintf(stderr, "ui_bench: the resources window did not recognise the simulator\n");
        return 1;
    }
    idleFor(500);

    Phase idle{"idle, both windows open", [] {
                   idleFor(kTickMs * 10);
                   return true;
               }};
    Phase read{"QPB settings read", [&] { return pressAndWait(settings.Button1, *settings.ReadChain); }};
    Phase upload{"QPB resources upload",
                 [&] { return pressAndWait(resources.Button1, *resources.UploadChain); }};
    LatenessProbe probe;
    for (int round = 0; round < kRounds && !read.failed && !upload.failed; ++round) {
        const double slice = seconds / kRounds;
        const double busy = measureSlice(read, probe, app, slice) + measureSlice(upload, probe, app, slice);
        measureSlice(idle, probe, app, busy / 2);
    }
    idle.runs = 0;
    sim.stop();

    const double idleP99 = percentile(idle.lateness, 0.99);
    bool goalMet = true;
    for (const Phase* phase : {&idle, &read, &upload}) {
        printPhase(*phase, phase == &idle ? 0 : idleP99);
        if (phase->failed) {
            std::fprintf(stderr, "ui_bench: a run of \"%s\" failed\n", phase->name);
            return 1;
        }
        goalMet = goalMet && (phase == &idle || percentile(phase->lateness, 0.99) <= kGoalRatio * idleP99);
    }
    std::printf("goal, p99 at most %.0fx idle: %s\n", kGoalRatio, goalMet ? "met" : "missed");
    if (app.profiling)
        for (const Phase* phase : {&idle, &read, &upload})
            printCosts(*phase);
    return check && !goalMet ? 1 : 0;
}
