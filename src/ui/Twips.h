#pragma once

// The windows are laid out in twips; 15 twips make one pixel at 96 dots per inch.

#include <QRect>

namespace kesto {

constexpr int TwipsPerPixel = 15;

constexpr QRect Twips(int left, int top, int width, int height) {
    return {left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
            height / TwipsPerPixel};
}

}  // namespace kesto
