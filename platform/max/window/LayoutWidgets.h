#pragma once
// Pieces of a dialog layout as toolkit windows, shared by the windows that show rollouts.
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "DialogLayout.h"

class wxButton;
class wxWindow;

namespace host {

// A rectangle in dialog units as pixels of window.
wxRect toPixels(wxWindow* window, const DluRect& r);
// The layout's group boxes; made first, they lie below the controls they hold.
void addGroupBoxes(wxWindow* body, const DialogLayout& placed);
// A label of the layout, cut short with an ellipsis where its rectangle is too narrow.
void addLabel(wxWindow* body, const DialogItem& item);
// A push button showing exactly text. The toolkit gives a button made with an id in its stock
// range and no text a stock label ("&Strikethrough"), so it is made under a free id first.
wxButton* makeTextButton(wxWindow* parent, int id, const wxString& text);

} // namespace host
