#pragma once
// Fonts named in settings ("ＭＳ ゴシック", "FixedSys" …) made from the installed Japanese fonts.
//
// Face names are code page 932 bytes, as the settings files and font records hold them. One
// substitution table maps the Windows faces to installed families, keeping their pitch: the fixed
// gothic and mincho faces, FixedSys, Terminal and Courier to fixed-pitch fonts, the P faces, UI
// faces and System to proportional ones. A face outside the table is used when installed under that
// name. Creation never fails: a face that is neither in the table nor installed is drawn as
// "ＭＳ ゴシック", and a font that would measure zero width is replaced by the system's fixed font.

#include <QFont>

#include <string_view>

namespace tv::fonts {

// True when the face is in the substitution table or installed under its own name.
bool faceAvailable(std::string_view cp932Face);
// The installed family the face is drawn with.
QString installedFamily(std::string_view cp932Face);
// True for the fixed-pitch faces of the table and installed fixed-pitch families.
bool isFixedPitch(std::string_view cp932Face);

// The vertical logical dots per inch of the primary screen (96 without one).
int screenDpiY();
// The character height of a size in tenths of a point, as a negative LOGFONT height:
// -(tenthsOfPoint * dpiY / 720), rounded half away from zero.
int pointToHeight(int tenthsOfPoint, int dpiY);

// A font of the face at a size in tenths of a point, at dpiY (the screen's when 0). weight is a
// Windows font weight (100-900; 0 means 400).
QFont createFont(std::string_view cp932Face, int tenthsOfPoint, int weight = 400, int dpiY = 0);
// A font from a LOGFONT height: negative gives the character height in pixels, positive the cell
// height (ascent plus descent), 0 the height of 9 points on the screen.
QFont createFontFromHeight(std::string_view cp932Face, int height, int weight = 400);

} // namespace tv::fonts
