/*
 * Runs one unit's job on a worker thread and queues every report of the run onto the window's
 * thread. Engine reports go through a PostingObserver, output lines go through a LineOutput, and
 * the outcome is posted last. All three share one const events object, which the queued calls keep
 * alive.
 */
#include "unit_thread.h"

#include "core/run_log.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>

namespace kor {

namespace {

using Post = std::function<void(std::function<void()>)>;

// Each report becomes a queued call of its event; an empty event is skipped before anything is
// queued.
class PostingObserver : public UnitObserver {
public:
    PostingObserver(Post post, std::shared_ptr<const UnitEvents> events)
        : post_(std::move(post)), events_(std::move(events)) {}
    void operation(const QString& name) override {
        if (events_->operation) post_([e = events_, name] { e->operation(name); });
    }
    void progress(int value, int maximum) override {
        if (events_->progress) post_([e = events_, value, maximum] { e->progress(value, maximum); });
    }
    void serialRead(const QString& serial) override {
        if (events_->serialRead) post_([e = events_, serial] { e->serialRead(serial); });
    }
    void warning(const QString& text) override {
        if (events_->warning) post_([e = events_, text] { e->warning(text); });
    }

private:
    Post post_;
    std::shared_ptr<const UnitEvents> events_;
};

} // namespace

QString ResultColour(const QString& result) {
    if (result == runResultWord(RunResult::Pass)) return QStringLiteral("#00a000");
    if (result == runResultWord(RunResult::Fail)) return QStringLiteral("#e00000");
    if (result == runResultWord(RunResult::Error)) return QStringLiteral("#e07000");
    // Any other word, ABORTED included, is grey.
    return QStringLiteral("#808080");
}

QThread* StartUnitThread(QObject* window, const SessionOptions& options, const QStringList& arguments,
                         const UnitJob& job, UnitEvents events) {
    // Everything the run shows comes back to the window's thread.
    Post post = [window](std::function<void()> f) {
        // Queued, so f runs later on the window's thread and never on the worker.
        QMetaObject::invokeMethod(window, std::move(f), Qt::QueuedConnection);
    };
    auto shared = std::make_shared<const UnitEvents>(std::move(events));
    auto observer = std::make_shared<PostingObserver>(post, shared);
    auto output = std::make_shared<LineOutput>([post, shared](bool, const QByteArray& bytes) {
        const QString line = QString::fromUtf8(bytes.trimmed());
        // Lines that are blank after trimming are dropped.
        if (shared->line && !line.isEmpty()) post([shared, line] { shared->line(line); });
    });
    // Everything is captured by value, so the run needs none of the caller's objects after this
    // returns.
    QThread* thread = QThread::create([options, arguments, job, observer, output, post, shared] {
        UnitOutcome outcome;
        {
            UnitSession session(options, arguments, output);
            session.setObserver(observer.get());
            outcome = runUnit(session, job);
        }
        if (shared->finished) post([shared, outcome] { shared->finished(outcome); });
    });
    thread->start();
    return thread;
}

} // namespace kor
