#pragma once
// The toolkit's own control metrics are made for touch-sized forms; rollouts place controls 10
// dialog units high, so the widgets under a column of rollouts get compact padding, and spin
// fields ask for one character (the toolkit would size them for the widest value of their
// range). The style functions are looked up in the loaded toolkit; without them the controls
// keep their own metrics.
class wxSpinCtrlDouble;
class wxWindow;

namespace host {

class CompactControls {
public:
    static const CompactControls& get();
    // The widgets under root take the compact metrics.
    void applyTo(wxWindow* root) const;
    void narrow(wxSpinCtrlDouble* spin) const;

private:
    CompactControls();

    bool installed_ = false;
    void* (*styleContext_)(void*) = nullptr;
    void (*addClass_)(void*, const char*) = nullptr;
    void (*widthChars_)(void*, int) = nullptr;
};

} // namespace host
