#pragma once
// Calibration ("Calibration Update"): the modal window in which the operator reviews a parameter listing
// before it is programmed into a controller whose calibration and identity were read. On opening it loads
// the listing into two panes (left: as it will be programmed; right: as on disk), decodes the listing's
// identity into the file boxes, puts the read identity into the update boxes (yellow where they
// differ) and merges the read calibration into the left pane (changed lines red). OK writes the identity
// words and saves the updated listing (a file of the operator's choice, or update.txt beside the
// program); Close abandons the update (CalibrationDone 1).

#include "calibration_update.h"

#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <utility>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;

namespace kor {

struct Context;
class Revision;

inline const QString kFilterParametersFile = QStringLiteral("Parameters File (*.txt) | *.txt");
// A path longer than this is shown as "..." and its last characters.
constexpr int kCalibrationShownPath = 35;
// Held scroll buttons move both panes one line per step, about fifty lines a second.
constexpr int kScrollStepMs = 20;

class Calibration : public QDialog {
    Q_OBJECT
public:
    // `listingPath`: the parameter listing the programming window holds (its ParTxt). `passwordGate`
    // is handed to the revision dialog.
    Calibration(Context& ctx, const QString& listingPath, std::function<bool()> passwordGate,
                QWidget* parent = nullptr);

    // Shows the window modally unless its load already ended it (the load's message has been shown).
    int exec() override;
    // The updated listing the window saved (the operator's file or update.txt); empty when nothing was
    // saved.
    QString savedPath() const { return savedPath_; }
    bool loadFailed() const { return loadFailed_; }
    CalibrationUpdate& update() { return update_; }

    // The revision dialog of OK: by default a Revision shown modally. Tests put their own here.
    std::function<void(Revision&)> showRevision;

    QGroupBox* Frame1 = nullptr; // "Parameters file + Configuration updating"
    QTextEdit* RichTextBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QGroupBox* Frame4 = nullptr; // "Revision Panel" (update side)
    QGroupBox* Frame2 = nullptr; // "Parameters file"
    QTextEdit* RichTextBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QGroupBox* Frame3 = nullptr;    // "Revision Panel" (file side)
    QLabel* LabelChanges = nullptr; // "N lines changed"
    // Indexed by IdentityField.
    std::array<QLineEdit*, kIdentityFieldCount> fileBoxes{};   // txtPartNumber ... txtBoundary
    std::array<QLineEdit*, kIdentityFieldCount> updateBoxes{}; // txtPartNumberUpd ... txtBoundaryUpd
    std::array<QLabel*, kIdentityFieldCount> fileLabels{};     // Label4, Label3, Label5, Label18..26
    std::array<QLabel*, kIdentityFieldCount> updateLabels{};   // Label7, Label8, Label6, Label9..17
    QLineEdit* txtModifLevUpd = nullptr;
    QPushButton* cmdUp = nullptr;
    QPushButton* cmdDown = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* CmdClose = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;

    bool ScrollHeld = false;

    // Scrolls the pane by `lines` lines (negative: up); returns whether it moved.
    static bool ScrollLines(QTextEdit* pane, int lines);
    // One line of the pane, in the units of its scroll bar (pixels).
    static int LineHeight(const QTextEdit* pane);

    void onCmdOKClick();
    void onCmdCloseClick();
    void onScrollPressed(int direction);
    void onScrollReleased();

    void reject() override;

private:
    void buildControls();
    void formLoad();
    void arrangePanels(const RevisionPanel& panel);
    void markDifferences();
    void showChanges();
    void scrollStep();
    void finish(bool saved);
    void takePendingCustomer();

    Context& ctx_;
    QString listingPath_;
    std::function<bool()> passwordGate_;
    CalibrationUpdate update_;
    RevisionPanel panel_;
    // The fields whose words OK writes: those read from the pump (and a level typed in the revision
    // dialog).
    IdentityFieldFlags written_{};
    // A customer code typed in the revision dialog on a first run: taken over when the window closes.
    std::optional<QString> pendingCustomer_;
    QTimer* scrollTimer_ = nullptr;
    int scrollDirection_ = 0;
    QString proposedPath_;
    QString savedPath_;
    bool loadFailed_ = false;
    bool finished_ = false;
};

// Told after the save question's No: the listing that is programmed now.
QString UpdateProgrammedFromText(const QString& path);
// The proposed name of the updated listing: the listing's path without its extension, "_", the serial
// number read (characters a file name cannot hold become "_"), ".txt"; "_xxx.txt" without a serial.
QString ProposedListingName(const QString& listingPath, const QString& serial);
// Label1 and Label2: the proposed name and the listing's path whole when the listing's path is shorter
// than 36 characters, else each as "..." and its last 35 characters.
std::pair<QString, QString> CalibrationShownPaths(const QString& proposed, const QString& listingPath);

} // namespace kor
