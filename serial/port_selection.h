#pragma once
// The port selection window (resource 112): 32 check boxes "COM 1".."COM 32"
// (ids 1100..1131), "OK" (id 1) and "Abbrechen" (id 2). The rules live here;
// the app owns the modeless dialog window and implements PortSelectionView,
// then calls confirmPortSelection for OK and cancelPortSelection for
// Abbrechen or the caption's close button.

inline constexpr int firstPortBoxId = 1100;  // box of port n: 1100 + n - 1
inline constexpr int portCount = 32;
inline constexpr char portSelectionCaption[] = "COM - Port Auswahl";

class PortSelectionView {
public:
    virtual ~PortSelectionView() = default;
    // Creates the window on first use (from resource 112, owned by the main
    // window); true when it exists afterwards. On failure errorNumber is the
    // system error number (GetLastError).
    virtual bool create(int& errorNumber) = 0;
    virtual void setCaption(const char* text) = 0;
    virtual void setBoxEnabled(int portNumber, bool enabled) = 0;
    virtual void setBoxChecked(int portNumber, bool checked) = 0;
    virtual bool isBoxChecked(int portNumber) const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// Creates the window when needed ("SelectPort Window: %d" box on failure),
// then initialises it (caption; box n enabled when port n probes, checked
// when n is the current port) and shows it. Does not block.
void showPortSelection();

// OK: the first port in ascending order that probes and whose box is checked
// becomes the port (none: the port stays), "port" is written to the file,
// the port is restarted and the window hidden. While a bus command runs the
// confirmation is refused and the window stays open, so the port is never
// closed under the command.
void confirmPortSelection();

// Abbrechen or closing the window: hides it; nothing else changes.
void cancelPortSelection();
