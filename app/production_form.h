#pragma once
// The Production window: operator mode of a station that pins an approved recipe. It shows the recipe
// (name, revision, each listing's file name and the first 12 hex digits of its SHA-256), who runs the line
// and for which work order (kept until changed), today's counts, and one large Next pump button that runs
// the recipe's job on the station's line with no question asked: the recipe answers the read, import,
// revision and save questions, and a question it cannot answer is that unit's FAIL. The result is shown
// large, with the first failure. A pump left in its bootloader by a failed update is named with its
// recovery and restored in place (Restore this pump). Several pumps at once: the Station window's rows run
// the same recipe. Leaving operator mode and choosing another recipe take the engineer password.

#include "app/station_form.h"
#include "ui/engineer_password.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace kor {

struct Context;
struct Recipe;
struct UnitJob;
struct UnitOutcome;

class ProductionForm : public QDialog {
    Q_OBJECT
public:
    explicit ProductionForm(const Context& ctx, QWidget* parent = nullptr);
    ~ProductionForm() override;

    QLabel* LabelRecipe;
    QLabel* LabelListings;
    QLineEdit* TextOperator;
    QLineEdit* TextWorkOrder;
    QLabel* LabelLine;
    QLabel* LabelCounts;
    QPushButton* CmdNextPump;
    QLabel* LabelOperation;
    QProgressBar* Progress;
    QLabel* LabelResult;
    QLabel* LabelFailure;
    QLabel* LabelRecovery;
    // What the station's operator should see beside the result (a disk nearly full); hidden when empty.
    QLabel* LabelWarning;
    QPushButton* CmdRestore;
    QPushButton* CmdStation;
    QPushButton* CmdChooseRecipe;
    QPushButton* CmdLeave;

    // Reads the station's recipe again and shows it (a recipe edited since it was chosen is shown refused,
    // and Next pump stays off).
    void load();
    // Next pump: the recipe's job on the station's line.
    void CmdNextPump_Click();
    // Restore this pump: the line's remembered backup into the pump waiting in its bootloader (after the
    // question naming both serial numbers), then the recipe.
    void CmdRestore_Click();
    // Leave operator mode / Choose recipe…: the engineer password first (set now when none is).
    void CmdLeave_Click();
    void CmdChooseRecipe_Click();
    void CmdStation_Click();

    bool running() const { return thread_ != nullptr; }
    // The engineer password's dialog while it is open (null otherwise).
    EngineerPassword* engineerDialog() const { return engineer_.data(); }
    StationForm* stationForm() const { return station_.data(); }

signals:
    // A unit's run has ended and its result is shown.
    void unitFinished(const QString& result);
    // The engineer left operator mode: the main window takes over.
    void leftOperatorMode();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void start(const QString& restore);
    void finish(const UnitOutcome& outcome);
    void showRecovery();
    void showCounts();
    void askEngineer(std::function<void()> then);

    const Context& ctx_;
    std::unique_ptr<Recipe> recipe_;
    QString recipeSha256_;
    QThread* thread_ = nullptr;
    bool closing_ = false;
    QPointer<EngineerPassword> engineer_;
    QPointer<StationForm> station_;
};

} // namespace kor
