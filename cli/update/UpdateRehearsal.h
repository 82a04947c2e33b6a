#pragma once
// The report of "update --rehearse": what the update would do, step by step, and what its conversion
// changes in the terms of "config diff".
#include "workflows/Update.h"

#include <QString>

namespace cli {

struct RehearsalSubject {
    const TUpdateChain& chain;
    const TUpdateOptions& options;
    const TNodarixVersion& version; // the controller's record, or one made from the backup
    QString source;                 // "" for a controller, else the backup or text rehearsed from
    int restartWaitMs = 0;
};

// The report, every line ended by a line feed.
QString rehearsalReport(const RehearsalSubject& subject);

} // namespace cli
