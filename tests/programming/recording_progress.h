/*
 * Stands in for a progress display in tests: each setter keeps its latest argument, and values and
 * captions also pile up in call order.
 */
#pragma once
// A progress display that remembers what it was shown.

#include "programming/operation_progress.h"

#include <QStringList>
#include <vector>

namespace kor::test {

class RecordingProgress : public OperationProgress {
public:
    void setMaximum(int m) override { maximum = m; }
    void setValue(int v) override {
        value = v;
        values.push_back(v);
    }
    void setCaption(const QString& c) override {
        caption = c;
        captions << c;
    }
    // -1 marks a maximum or value never set.
    int maximum = -1;
    int value = -1;
    std::vector<int> values;
    QString caption;
    QStringList captions;
};

} // namespace kor::test
