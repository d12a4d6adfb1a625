// What the player sees of the game's user interface: a 1920×1080 picture of
// the screen over a plain backdrop, with the images of the scenes on screen
// (alpha-blended, scaled nearest-neighbour to their size, in list order) and
// any visible menu view over them. `quorl-sim run --screenshot T:FILE.png`
// writes one at simulated time T; tests take the pixels directly.
#pragma once

#include "canvas.h"
#include "game_ui.h"

#include <optional>
#include <string>

namespace sim {

inline constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
// A calm dark grey-blue, where the game's world would be.
inline constexpr uint32_t kScreenBackdrop = 0x3A4A5A;

Canvas screenshot(const GameUi& ui);

// Draws one image onto the screen: its texture scaled nearest-neighbour to
// width × height at (x, y), blended by its alpha. Pixels whose centres fall
// inside the rectangle are drawn.
void draw_image(Canvas& screen, const RgbaImage& texture, double x, double y, double width, double height);

// The game's help text (the button prompts of the mods) in its box at the
// top left, as the game shows it over everything else; nothing for none.
void draw_help_text(Canvas& screen, const std::optional<std::string>& text);
inline constexpr int kHelpBoxX = 40, kHelpBoxY = 40, kHelpBoxHeight = 44;

// "30:shot.png" or "30.5s:out/shot.png": a screenshot at that simulated time.
struct ScreenshotRequest {
    double at_s = 0;
    std::string file;
};
bool parse_screenshot(const std::string& text, ScreenshotRequest* out, std::string* error);

}  // namespace sim
