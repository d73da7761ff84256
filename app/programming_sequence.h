#pragma once
// What the main window's "Device Program" button sets going: the Customers dialog, optionally the reading
// window, the connection window and, when a supported bootloader answered, the programming window. Each
// step is a function so that the application wires the real windows and a test wires scripted ones. The
// whole sequence holds the application folder's lock (LockApplicationFolder), as one kor-cli run does.

#include <functional>
#include <memory>

namespace kor {

struct Context;

class ProgrammingSequence {
public:
    struct Steps {
        // The Customers dialog, modal. Leaves ProgrammingOption at 2 when nothing is to be programmed
        // (closed, or the reading path ended without a request to program); sets it to 0 to program
        // without reading, the reading window sets it to 1.
        std::function<void()> customers;
        // Loads the connection window, which runs the whole connection check and sets BootType, then
        // unloads it.
        std::function<void()> connectionCheck;
        // The programming window, modal.
        std::function<void()> programmingWindow;
        // Makes the main window visible.
        std::function<void()> showMainWindow;
        // Holds the device of the sequence's lines (its run lock, DeviceRunLock) from the first window's
        // open to the end of the sequence, while the returned object lives: the windows of one sequence
        // share it, another run cannot take the port between them. Empty: the lines hold nothing.
        std::function<std::shared_ptr<void>()> holdDevice;
    };

    enum class End {
        NothingChosen,    // ProgrammingOption stayed 2
        NoBootloader,     // the connection check found no supported bootloader
        ProgrammingShown, // the programming window was shown and has closed
        Failed,           // a step failed with an error the operator has been told about
        FolderInUse,      // another tool holds the application folder: refused before anything (told)
    };

    ProgrammingSequence(const Context& ctx, Steps steps);
    End run();

private:
    void backToMainWindow(bool reloadCustomer);
    const Context& ctx_;
    Steps steps_;
};

} // namespace kor
