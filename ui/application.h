// The application object: OLE and COM on the main thread, the hidden application window, the forms and
// the message loop.
#pragma once

#include "base/win32_owners.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

// What the application asks of a form it owns: to run its creation event, and, for the main form, to show
// itself. The application deletes its forms through this.
class ApplicationForm {
public:
    virtual ~ApplicationForm() = default;
    virtual void AfterConstruction() = 0;
    virtual void Show() = 0;

protected:
    ApplicationForm() = default;
    ApplicationForm(const ApplicationForm&) = default;
    ApplicationForm& operator=(const ApplicationForm&) = default;
};

class TApplication {
public:
    // OLE is initialised here, on the constructing (main) thread, before anything else of ours runs.
    explicit TApplication(HINSTANCE instance);
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication();

    // COM for this thread, as a single-threaded apartment.
    void Initialize();

    // The main form owns the taskbar button; the hidden application window never has one.
    bool MainFormOnTaskBar = false;
    // Run shows the main form; false for a program that works without showing it (an unattended run).
    bool ShowMainForm = true;

    // Creates a form the way the reference is meant to be used: `reference` points at the new form
    // before its constructor runs, so code reached from the constructor can already use it.
    template <typename Form> void CreateForm(Form*& reference);

    // Shows the main form (when ShowMainForm) and dispatches messages until WM_QUIT.
    void Run();
    // Dispatches every message waiting for this thread, then returns. Nested calls are fine.
    void ProcessMessages();
    // ProcessMessages for a caller that comes back far more often than anyone could tell (after each
    // block of a transfer): dispatches when kServeIntervalMs have passed since the last dispatch began,
    // and otherwise only reads the clock.
    void ProcessMessagesWhenDue();
    // Dispatches messages as they arrive until `event` is signalled (or the message loop is told to end),
    // so that the window answers while another thread works.
    void ProcessMessagesUntil(HANDLE event);
    // Ends the message loop of Run.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The hidden application window: owner of the program's dialogs and target of wake-ups.
    HWND Handle() const { return handle_; }
    HINSTANCE Instance() const { return instance_; }
    ApplicationForm* MainForm() const { return mainForm_; }

    // Called on the main thread when the hidden window receives WM_NULL (another thread's wake-up).
    std::function<void()> onWake;
    // Called on the main thread each time the message loop has no message left.
    std::function<void()> onIdle;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Handles one waiting message of the kinds in filter (PM_QS_* flags; 0 for all).
    bool ProcessMessage(UINT filter = 0);
    void AddForm(ApplicationForm* form);

    HINSTANCE instance_;
    bool oleInitialized_ = false;
    std::optional<ComSession> com_;
    HWND handle_ = nullptr;
    bool terminated_ = false;
    // Nested message processing repaints at most this often (about 60 frames a second).
    static constexpr ULONGLONG kNestedPaintIntervalMs = 16;
    // Looking for a waiting message costs about as much as dispatching it (a round trip to the Wine
    // server, and to the X server for input), so a caller in a fast loop dispatches at most this often:
    // the window still answers well within the tenth of a second after which a wait shows.
    static constexpr ULONGLONG kServeIntervalMs = 10;
    ULONGLONG lastNestedPaint_ = 0;
    ULONGLONG lastDispatch_ = 0;
    std::vector<std::unique_ptr<ApplicationForm>> forms_;
    ApplicationForm* mainForm_ = nullptr;
};

template <typename Form> void TApplication::CreateForm(Form*& reference) {
    void* storage = ::operator new(sizeof(Form));
    reference = static_cast<Form*>(storage);
    try {
        new (storage) Form(*this);
    } catch (...) {
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
    AddForm(reference);
    // The creation event follows the constructor, as the toolkit's OnCreate does.
    reference->AfterConstruction();
}
