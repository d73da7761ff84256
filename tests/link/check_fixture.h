#pragma once
// A connection check against a scripted controller, with a settings store of its own.

#include "core/context.h"
#include "fake_controller.h"
#include "platform/operator.h"
#include "platform/settings_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kor::test {

struct CheckFixture : ::testing::Test {
    CheckFixture()
        : store(dir.filePath(QStringLiteral("KORupgrader.ini"))),
          ctx{pub, store, op, dir.path(), [this] { return makeLine(); }, {}} {}

    std::unique_ptr<Line> makeLine() {
        auto l = std::make_unique<ScriptedLine>();
        l->responder = controller.responder(l.get());
        if (failOpen) l->failOpen = failOpen;
        line = l.get();
        return l;
    }

    QTemporaryDir dir;
    Public pub;
    ScriptedOperator op;
    SettingsStore store;
    Context ctx;
    FakeController controller;
    std::optional<PortError::Kind> failOpen;
    ScriptedLine* line = nullptr; // the line the check made (it owns it)
};

} // namespace kor::test
