/*
 * Runs the task steps a derived chain registers. Every step's progress is forwarded as
 * progressPosition, and Stop and Running act on all steps.
 */
#include "workflows/Chain.h"

#include <algorithm>

TChain::TChain(QObject* parent) : QObject(parent) {}

void TChain::Stop() {
    for (TTaskStep* step : steps)
        step->Stop();
}

bool TChain::Running() const {
    return std::any_of(steps.begin(), steps.end(), [](const TTaskStep* s) { return s->Running(); });
}

TTaskStep* TChain::AddStep() {
    TTaskStep* step = AddOwnStep();
    // A failure shows FailureStatus's text first, then ends the chain with ChainEndOf's mapping of
    // the failure.
    connect(step, &TTaskStep::failed, this, [this](TStatus failure, const QString& text) {
        emit status(FailureStatus(text));
        Finish(ChainEndOf(failure));
    });
    return step;
}

TTaskStep* TChain::AddOwnStep() {
    auto* step = new TTaskStep(this);
    connect(step, &TTaskStep::progress, this, &TChain::progressPosition);
    steps.push_back(step);
    return step;
}
