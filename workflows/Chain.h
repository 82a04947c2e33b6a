#pragma once
// A controller chain: a few task steps run one after the other, reporting every status text and
// progress value as it goes and its end once. Windows bind it to their status group; the
// command-line tool prints what it reports.
#include "workflows/TaskStatus.h"
#include "workflows/TaskStep.h"

#include <QObject>
#include <QString>
#include <vector>

class TChain : public QObject {
    Q_OBJECT
public:
    explicit TChain(QObject* parent = nullptr);

    // Stops every step's timer (a window closing); no end is reported.
    virtual void Stop();
    bool Running() const;
    const std::vector<TTaskStep*>& Steps() const { return steps; }

signals:
    void status(const QString& text);
    void progressMaximum(int maximum);
    void progressPosition(int position);
    // Reported once per start, after the last status text of the run.
    void finished(TChainEnd end);

protected:
    // A step of this chain: its progress goes to progressPosition, its failure ends the chain with
    // the failure's status text.
    TTaskStep* AddStep();
    // A step whose failure the chain handles itself (a step that is tried again); it is stopped with
    // the chain's other steps.
    TTaskStep* AddOwnStep();
    void Finish(TChainEnd end) { emit finished(end); }
    // The status text shown when a step fails; a chain may add to the step's failure text.
    virtual QString FailureStatus(const QString& text) const { return text; }

private:
    std::vector<TTaskStep*> steps;
};
