#pragma once
// A fresh program-wide state, settings store, scripted operator and application folder per test, with
// header keys of the three identity layouts and listings built from them.

#include "calibration/identity_words.h"
#include "core/context.h"
#include "tests/support/qt_app.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor::test {

// Full keys (with the comma the listing carries in front) of the lengths the layouts' spans fit.
inline const QString kKeyG = QStringLiteral(",ID_WORD,");    // 9
inline const QString kKeyS = QStringLiteral(",IDENT_WORD,"); // 12
// Layout P: one key per word; full lengths 15, 15, 20, 27, 21, 17, 13 in field order.
inline QString keyP(int k) {
    static const int lengths[] = {15, 15, 20, 27, 21, 17, 13};
    static const int firstKey[] = {0, 5, 10, 15, 17, 22, 27, 32};
    int field = 0;
    while (k >= firstKey[field + 1])
        ++field;
    const QString inner = (QStringLiteral("P%1W%2").arg(field).arg(k - firstKey[field]))
                              .leftJustified(lengths[field] - 2, QLatin1Char('_'));
    return QLatin1Char(',') + inner + QLatin1Char(',');
}

inline int wordOf(QChar high, QChar low) {
    return high.unicode() * 256 + low.unicode();
}

// Fills HeaderLines with the keys of the layout that `pub` selects.
inline void setHeaderKeys(Public& pub) {
    pub.HeaderLines = QVector<QString>(kHeaderLineCount);
    const IdentityLayout layout = ChooseIdentityLayout(pub);
    for (int k = 0; k < (layout == IdentityLayout::P ? 32 : layout == IdentityLayout::S ? 3 : 11); ++k)
        pub.HeaderLines[k] = layout == IdentityLayout::P   ? keyP(k)
                             : layout == IdentityLayout::S ? kKeyS
                                                           : kKeyG;
    pub.HeaderLinesPending = true;
}

// A listing (lines "\n"-separated, as the documents hold them) whose identity words carry `identity`:
// base address, a few ordinary parameters, then the words of every group of the layout.
inline QString identityListing(const Public& pub, const IdentityTexts& identity,
                               const QString& extra = QString()) {
    QString text = QStringLiteral("512\n2,VREF,4096\n2,GAIN,100\n");
    const IdentityLayout layout = ChooseIdentityLayout(pub);
    for (const IdentityGroup& g : IdentityGroups(layout, pub.DeviceType)) {
        const QString chars = (g.shared ? identity[size_t(IdentityField::ProcessNum)] +
                                              identity[size_t(IdentityField::Boundary)]
                                        : identity[size_t(g.field)])
                                  .leftJustified(20, QLatin1Char(' '));
        for (size_t i = 0; i < g.words.size(); ++i) {
            const QString key = pub.HeaderLines[g.words[i].key];
            text += QStringLiteral("2") + key +
                    QString::number(wordOf(chars[int(2 * i)], chars[int(2 * i + 1)])) + QLatin1Char('\n');
        }
    }
    return text + extra + QStringLiteral("2,VE,250\n");
}

struct CalibrationFixture : ::testing::Test {
    CalibrationFixture() { qtApp(); }
    QTemporaryDir dir;
    Public pub;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    ScriptedOperator op;
    Context ctx{pub, settings, op, dir.path(), nullptr, {}};

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray crlf(QString text) {
        return text.replace(QLatin1String("\n"), QLatin1String("\r\n")).toLatin1();
    }
};

} // namespace kor::test
