#pragma once
// Pieces of a dialog layout as toolkit windows, shared by the windows that show rollouts.
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "DialogLayout.h"

class wxButton;
class wxWindow;

namespace host {

// A colour channel from 0 to 1 as the byte a toolkit colour holds.
unsigned char colourByte(float v);
// A rectangle in dialog units as pixels of window, its horizontal extent stretched by widen
// (a rollout laid out at the width it gets).
wxRect toPixels(wxWindow* window, const DluRect& r, double widen = 1.0);
// The layout's group boxes; made first, they lie below the controls they hold.
void addGroupBoxes(wxWindow* body, const DialogLayout& placed, double widen = 1.0);
// A label of the layout, cut short with an ellipsis where its rectangle is too narrow.
void addLabel(wxWindow* body, const DialogItem& item, double widen = 1.0);
// A push button showing exactly text. The toolkit gives a button made with an id in its stock
// range and no text a stock label ("&Strikethrough"), so it is made under a free id first.
wxButton* makeTextButton(wxWindow* parent, int id, const wxString& text);
// The width a control of body needs to show its whole text (its label, caption, value or
// current item) beside its own frame and buttons; 0 for one without text.
int neededWidth(wxWindow* control);
// How much wider than now the controls of body must be for none to cut its text (1 when all fit).
double shortfall(wxWindow* body);

} // namespace host
