#pragma once
// Raw NDC/NDT files for the import's tests: a temporary folder, the records an import fills, and
// small images of either kind. Shared by the import's own tests and those of "config import".
#include "config/RawImport.h"
#include "config/Records.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

template <class T> QByteArray bytesOf(const T& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

// A temporary folder for the imported files, and the records an import fills.
class RawImportFiles : public TestFiles {
protected:
    std::unique_ptr<TNodarixQPAConfig> config = std::make_unique<TNodarixQPAConfig>();
    std::unique_ptr<TNodarixQPAText> texts = std::make_unique<TNodarixQPAText>();

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ClearRecord(*config);
        ClearRecord(*texts);
    }

    // An NDC image with a few settings a text shows, and an NDT image with two texts.
    static QByteArray ndc() {
        auto c = std::make_unique<TNodarixQPAConfig>();
        ClearRecord(*c);
        const std::uint8_t ip[4] = {10, 1, 2, 3};
        std::memcpy(c->IP[0], ip, 4);
        std::memcpy(c->NETNAME, "Dom", 3);
        return bytesOf(*c);
    }
    static QByteArray ndt() {
        auto t = std::make_unique<TNodarixQPAText>();
        ClearRecord(*t);
        std::memcpy(t->Var_Text[0], "Witaj", 5);
        std::memcpy(t->Var_Text[126], "Koniec", 6); // 7F is never written in a text
        return bytesOf(*t);
    }
};
