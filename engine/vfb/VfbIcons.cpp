/*
 * Draws the toolbar icons and the animated window icon from character maps held in the source.
 * vfbButtonIcon picks a map from BUTTONS by enum value and hands it to fromMap, which colours the
 * pixels through paletteColour and sets their alpha. vfbWindowIcon does not use that path: it
 * computes one highlight colour from the frame index and paints an opaque image. Both build a new
 * wxImage on every call and keep no state between calls.
 */
#include "vfb/VfbIcons.h"

#include <cmath>
#include <cstring>

namespace Nuvela {

namespace {

// Character maps, one string per row. '.' is transparent; the other characters index PALETTE.
const char* const SAVE_ICON[20] = {
    "....................", "..################..", "..#oooooooooooooo#..", "..#o##########o#o#..",
    "..#o#........#o#o#..", "..#o#........#o#o#..", "..#o##########o#o#..", "..#oooooooooooooo#..",
    "..#oooooooooooooo#..", "..#oo##########oo#..", "..#oo#wwwwwwww#oo#..", "..#oo#wwwwwwww#oo#..",
    "..#oo#w######w#oo#..", "..#oo#wwwwwwww#oo#..", "..#oo#w######w#oo#..", "..#oo#wwwwwwww#oo#..",
    "..#oo##########oo#..", "..################..", "....................", "....................",
};
const char* const TO_HOST_ICON[20] = {
    "....................", "....................", "..##########........", "..#wwwwwwww#........",
    "..#wwwwwwww#........", "..#wwbbbbww#...#....", "..#wwbbbbww#...##...", "..#wwbbbbww#####o#..",
    "..#wwwwwwww#oooooo#.", "..#wwwwwwww#oooooo#.", "..#wwwwwwww#####o#..", "..#wwwwwwww#...##...",
    "..#wwwwwwww#...#....", "..##########........", ".....####...........", "...########.........",
    "....................", "....................", "....................", "....................",
};
const char* const COPY_ICON[20] = {
    "....................", "..#########.........", "..#wwwwwww#.........", "..#wwwwwww#.........",
    "..#w####ww#.........", "..#wwwwww#########..", "..#w####w#wwwwwww#..", "..#wwwwww#wwwwwww#..",
    "..#w#####w####ww#...", "..#wwwww#wwwwwww#...", "..#w####w#w####ww#..", "..#wwwww#wwwwwww#...",
    "..#######w#####ww#..", "........#wwwwwww#...", "........#w####ww#...", "........#wwwwwww#...",
    "........#########...", "....................", "....................", "....................",
};
const char* const REFRESH_ICON[20] = {
    "....................", "....................", "......######........", "....##oooooo##......",
    "...#oo######oo#.....", "..#o##......##o#.#..", "..#o#.........#o#o#.", ".#o#...........#oo#.",
    ".#o#..........#ooo#.", ".#o#.........######.", ".#o#................", ".#o#...........#o#..",
    "..#o#.........#o#...", "..#o##......##o#....", "...#oo######oo#.....", "....##oooooo##......",
    "......######........", "....................", "....................", "....................",
};
const char* const ERASE_ICON[20] = {
    "....................", "....................", "...........#####....", "..........#rrrrr#...",
    ".........#rrrrrrr#..", "........#rrrrrrr#...", ".......#rrrrrrr#....", "......#wrrrrrr#.....",
    ".....#wwwrrrr#......", "....#wwwwwrr#.......", "...#wwwwwww#........", "...#wwwwww#.........",
    "....#wwww#..........", ".....####...........", "....................", "..################..",
    "....................", "....................", "....................", "....................",
};
const char* const STATS_ICON[20] = {
    "....................", "....................", "................##..", "................##..",
    "............##..##..", "............##..##..", "............##..##..", "........##..##..##..",
    "........##..##..##..", "........##..##..##..", "....##..##..##..##..", "....##..##..##..##..",
    "....##..##..##..##..", "....##..##..##..##..", "....##..##..##..##..", "..################..",
    "....................", "....................", "....................", "....................",
};
const char* const STOP_ICON[20] = {
    "....................", "....................", "....................", "....############....",
    "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....",
    "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....",
    "....#rrrrrrrrrr#....", "....#rrrrrrrrrr#....", "....############....", "....................",
    "....................", "....................", "....................", "....................",
};
const char* const RENDER_ICON[20] = {
    "....................", "....................", "....##..............", "....#g##............",
    "....#ggg##..........", "....#ggggg##........", "....#ggggggg##......", "....#ggggggggg##....",
    "....#ggggggggggg#...", "....#ggggggggggg#...", "....#ggggggggg##....", "....#ggggggg##......",
    "....#ggggg##........", "....#ggg##..........", "....#g##............", "....##..............",
    "....................", "....................", "....................", "....................",
};
// The order must match VfbIcon, because vfbButtonIcon uses the enum value as the index: COPY is 2
// and so takes the third entry, COPY_ICON. A new icon needs its enum value and its entry at the
// same position.
const char* const* const BUTTONS[] = {SAVE_ICON, TO_HOST_ICON, COPY_ICON, REFRESH_ICON,
                                       ERASE_ICON, STATS_ICON, STOP_ICON, RENDER_ICON};

// The window icon: an "N" on a lens; 'h' takes the animated highlight colour.
const char* const WINDOW_ICON[15] = {
    "....#######....", "..##hhhhhhh##..", ".#hhhhhhhhhhh#.", ".#h#hhhhhh#hh#.", "#hh##hhhhh#hhh#",
    "#hh#h#hhhh#hhh#", "#hh#hh#hhh#hhh#", "#hh#hhh#hh#hhh#", "#hh#hhhh#h#hhh#", "#hh#hhhhh##hhh#",
    ".#h#hhhhhh#hh#.", ".#hhhhhhhhhhh#.", "..##hhhhhhh##..", "....#######....", "...............",
};

// Holds no alpha: fromMap decides the transparency from the map character and the disabled flag.
struct Colour {
    unsigned char r, g, b;
};

// A '.' does not get here, as fromMap handles it first. A character without a case comes out as
// bright magenta, so a typing mistake in a map shows up in the icon.
Colour paletteColour(char c) {
    switch (c) {
    case '#': return {24, 24, 28};
    case 'o': return {150, 170, 200};
    case 'w': return {235, 235, 235};
    case 'b': return {70, 120, 210};
    case 'r': return {215, 60, 50};
    case 'g': return {70, 190, 90};
    default: return {255, 0, 255};
    }
}

// Reads size rows of size characters without checking the lengths, so a map must have at least
// that many of both; a shorter one would be read past its end.
wxImage fromMap(const char* const* rows, int size, bool disabled) {
    wxImage image(size, size);
    // A new wxImage has no alpha channel and SetAlpha needs one, so this comes before the loop.
    image.InitAlpha();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            char c = rows[y][x];
            if (c == '.') {
                image.SetRGB(x, y, 0, 0, 0);
                image.SetAlpha(x, y, 0);
                continue;
            }
            Colour col = paletteColour(c);
            if (disabled) {
                // The weights add up to 100, so the result stays within 0 to 255. The red of 'r'
                // (215, 60, 50) gives (6450 + 3540 + 550) / 100 = 105.
                unsigned char grey = static_cast<unsigned char>((col.r * 30 + col.g * 59 + col.b * 11) / 100);
                col = {grey, grey, grey};
            }
            image.SetRGB(x, y, col.r, col.g, col.b);
            // Disabled icons are also partly see-through, at 110 of 255, so the background shows
            // through the grey.
            image.SetAlpha(x, y, disabled ? 110 : 255);
        }
    }
    return image;
}

} // namespace

wxImage vfbButtonIcon(VfbIcon icon, bool disabled) { return fromMap(BUTTONS[static_cast<int>(icon)], 20, disabled); }

wxImage vfbWindowIcon(int index) {
    // The highlight runs once around the hue circle over the 24 frames.
    const double hue = 6.283185307179586 * (index % VFB_WINDOW_ICON_COUNT) / VFB_WINDOW_ICON_COUNT;
    // The value swings between 50 and 250, so the cast to unsigned char cannot wrap.
    auto channel = [&](double phase) {
        return static_cast<unsigned char>(std::lround(150.0 + 100.0 * std::cos(hue + phase)));
    };
    // The phases are a third of a turn apart. Index 0 gives (250, 100, 100), a light red; index 6,
    // a quarter turn on, gives (150, 63, 237), a violet.
    const Colour highlight{channel(0.0), channel(2.0943951), channel(4.1887902)};
    wxImage image(15, 15);
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            char c = WINDOW_ICON[y][x];
            // Unlike in fromMap, '.' is not transparent here but a solid dark grey, because the
            // image has no alpha channel. The colour of '#' repeats the one in paletteColour, so a
            // change there does not reach this icon.
            Colour col = c == 'h' ? highlight : c == '#' ? Colour{24, 24, 28} : Colour{68, 68, 68};
            image.SetRGB(x, y, col.r, col.g, col.b);
        }
    }
    return image;
}

} // namespace Nuvela
