/*
 * Defines the numbers by which parameter descriptors state a value's type, its flags and the
 * control that edits it. A type is a base number, optionally combined with the TYPE_TAB bit for a
 * table, and is_tab() and base_type() take the two apart again. Flags are single bits to be
 * combined with OR, whereas control kinds and spinner types are plain enumerations.
 */
#pragma once
// Parameter types and flags shared by parameter blocks and function publishing.

typedef int ParamType2;
// Parameter, block and map IDs are 16-bit on the usual platforms, so larger numbers do not survive
// the conversion.
typedef short ParamID;
typedef short BlockID;
typedef short MapID;
typedef int StringResID;
typedef int FunctionID;

// Bit 11, well above the largest base type here (45), so adding it never disturbs the base number.
constexpr int TYPE_TAB = 0x800;

// Base types are consecutive numbers, not bits, so compare them with == after base_type().
// TYPE_FLOAT is 0 and could not be found by a mask at all.
constexpr ParamType2 TYPE_FLOAT = 0;
constexpr ParamType2 TYPE_INT = 1;
constexpr ParamType2 TYPE_RGBA = 2;
constexpr ParamType2 TYPE_POINT3 = 3;
constexpr ParamType2 TYPE_BOOL = 4;
constexpr ParamType2 TYPE_ANGLE = 5;
constexpr ParamType2 TYPE_PCNT_FRAC = 6;
constexpr ParamType2 TYPE_WORLD = 7;
constexpr ParamType2 TYPE_STRING = 8;
constexpr ParamType2 TYPE_FILENAME = 9;
constexpr ParamType2 TYPE_HSV = 10;
constexpr ParamType2 TYPE_COLOR_CHANNEL = 11;
constexpr ParamType2 TYPE_TIMEVALUE = 12;
constexpr ParamType2 TYPE_RADIOBTN_INDEX = 13;
constexpr ParamType2 TYPE_MTL = 14;
constexpr ParamType2 TYPE_TEXMAP = 15;
constexpr ParamType2 TYPE_BITMAP = 16;
constexpr ParamType2 TYPE_INODE = 17;
constexpr ParamType2 TYPE_REFTARG = 18;
constexpr ParamType2 TYPE_INDEX = 19;
constexpr ParamType2 TYPE_MATRIX3 = 20;
constexpr ParamType2 TYPE_PBLOCK2 = 21;
constexpr ParamType2 TYPE_POINT4 = 22;
constexpr ParamType2 TYPE_FRGBA = 23;
constexpr ParamType2 TYPE_POINT2 = 24;
constexpr ParamType2 TYPE_VOID = 25;
constexpr ParamType2 TYPE_OBJECT = 26;
constexpr ParamType2 TYPE_CLASS_ID = 27;
constexpr ParamType2 TYPE_INTERVAL = 28;
constexpr ParamType2 TYPE_QUAT = 29;
constexpr ParamType2 TYPE_MESH = 30;
constexpr ParamType2 TYPE_TSTR = 31;
constexpr ParamType2 TYPE_DWORD = 32;
constexpr ParamType2 TYPE_VALUE = 44;
constexpr ParamType2 TYPE_FPVALUE = 45;

constexpr ParamType2 TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB;
constexpr ParamType2 TYPE_INT_TAB = TYPE_INT | TYPE_TAB;
constexpr ParamType2 TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB;
constexpr ParamType2 TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB;
constexpr ParamType2 TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB;
constexpr ParamType2 TYPE_WORLD_TAB = TYPE_WORLD | TYPE_TAB;
constexpr ParamType2 TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB;   // 0x808
constexpr ParamType2 TYPE_FILENAME_TAB = TYPE_FILENAME | TYPE_TAB;
constexpr ParamType2 TYPE_MTL_TAB = TYPE_MTL | TYPE_TAB;
constexpr ParamType2 TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB;
constexpr ParamType2 TYPE_INODE_TAB = TYPE_INODE | TYPE_TAB;     // 0x811
constexpr ParamType2 TYPE_REFTARG_TAB = TYPE_REFTARG | TYPE_TAB;
constexpr ParamType2 TYPE_POINT4_TAB = TYPE_POINT4 | TYPE_TAB;
constexpr ParamType2 TYPE_FRGBA_TAB = TYPE_FRGBA | TYPE_TAB;
constexpr ParamType2 TYPE_INDEX_TAB = TYPE_INDEX | TYPE_TAB;
constexpr ParamType2 TYPE_MATRIX3_TAB = TYPE_MATRIX3 | TYPE_TAB;

constexpr bool is_tab(ParamType2 t) { return (t & TYPE_TAB) != 0; }
// For example 0x811 & ~0x800 is 0x11, or 17, which is TYPE_INODE. A type without the table bit
// comes back unchanged.
constexpr ParamType2 base_type(ParamType2 t) { return t & ~TYPE_TAB; }

// Block descriptor flags.
constexpr int P_CLASS_PARAMS = 0x0001;
// Block flags reuse the same bits as the parameter flags below: 0x0002 is also P_TRANSIENT. The
// two sets must never be mixed in one word.
constexpr int P_AUTO_CONSTRUCT = 0x0002;
constexpr int P_AUTO_UI = 0x0004;
constexpr int P_USE_PARAMS = 0x0008;
constexpr int P_INCLUDE_PARAMS = 0x0010;
constexpr int P_MULTIMAP = 0x0020;
constexpr int P_VERSION = 0x0040;
constexpr int P_TEMPLATE_UI = 0x0080;
constexpr int P_SCRIPTED_CLASS = 0x0100;
constexpr int P_CALLSETS_ON_LOAD = 0x0200;

// Parameter flags.
constexpr int P_ANIMATABLE = 0x00000001;
constexpr int P_TRANSIENT = 0x00000002;
constexpr int P_NO_INIT = 0x00000004;
constexpr int P_COMPUTED_NAME = 0x00000008;
constexpr int P_INVISIBLE = 0x00000010;
constexpr int P_RESET_DEFAULT = 0x00000020;
constexpr int P_SUBANIM = 0x00000040;
constexpr int P_NO_REF = 0x00000200;
constexpr int P_OWNERS_REF = 0x00000400;
constexpr int P_CAN_CONVERT = 0x00000800;
constexpr int P_VARIABLE_SIZE = 0x00001000;
constexpr int P_NO_AUTO_LABELS = 0x00002000;
constexpr int P_SHORT_LABELS = 0x00004000;
constexpr int P_READ_ONLY = 0x00008000;
// Parameter maps leave out any parameter with this flag, both when making controls and when
// matching messages to them.
constexpr int P_OBSOLETE = 0x40000000;

// Control kinds of automatic rollouts.
enum ControlType2 {
    // Later values follow by counting, up to TYPE_SLIDER = 18, so inserting a kind in the middle
    // renumbers those after it. Kinds without a case in IParamMap2::makeControls(), such as
    // TYPE_SLIDER, get no control there.
    TYPE_NONE_UI = 0,
    TYPE_SPINNER,
    TYPE_RADIO,
    TYPE_SINGLECHEKBOX,
    TYPE_MULTICHEKBOX,
    TYPE_COLORSWATCH,
    TYPE_EDITBOX,
    TYPE_CHECKBUTTON,
    TYPE_PICKNODEBUTTON,
    TYPE_TEXMAPBUTTON,
    TYPE_MTLBUTTON,
    TYPE_BITMAPBUTTON,
    TYPE_FILEOPENBUTTON,
    TYPE_FILESAVEBUTTON,
    TYPE_INTLISTBOX,
    TYPE_INT_COMBOBOX,
    TYPE_NODELISTBOX,
    TYPE_STRINGLISTBOX,
    TYPE_SLIDER,
};

// Spinner edit types.
enum EditSpinnerType {
    // Counting starts at 1 and ends with EDITTYPE_TIME = 7, so a zeroed field matches none of
    // these.
    EDITTYPE_INT = 1,
    EDITTYPE_FLOAT,
    EDITTYPE_UNIVERSE,
    EDITTYPE_POS_INT,
    EDITTYPE_POS_FLOAT,
    EDITTYPE_POS_UNIVERSE,
    EDITTYPE_TIME,
};
// A marker rather than a step size: setupSpinners() compares the scale with it exactly and turns
// on automatic scaling. The comparison is reliable because -1 has an exact float form.
constexpr float SPIN_AUTOSCALE = -1.0f;

// Table changes reported to PBAccessor::TabChanged.
enum tab_changes { tab_insert, tab_append, tab_delete, tab_ref_deleted, tab_setcount, tab_sort };
