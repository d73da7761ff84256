#pragma once
// FillMarkedValue on a rich-text box: the word is written into the box's document and the box's cursor
// is left just after it, where the operator sees what changed.

#include "core/text_helpers.h"

#include <QTextCursor>
#include <QTextEdit>

namespace kor {

inline void FillMarkedValue(const QString& marker, const QByteArray& record, int highPosition,
                            int lowPosition, int occurrence, int width, QTextEdit& box, Public& pub,
                            Operator& op) {
    const int end = FillMarkedValue(marker, record, highPosition, lowPosition, occurrence, width,
                                    *box.document(), pub, op);
    if (end < 0) return;
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(end);
    box.setTextCursor(cursor);
}

} // namespace kor
