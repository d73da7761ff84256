#pragma once
// Window geometry of the controller tools is given in twips (1/1440 inch); at the 96 dots per inch the
// bench PCs run, 15 twips make one pixel.

namespace kor {

constexpr int kTwipsPerPixel = 15;

constexpr int twipsToPixels(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
constexpr int pixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

static_assert(twipsToPixels(2820) == 188 && twipsToPixels(4170) == 278);

} // namespace kor
