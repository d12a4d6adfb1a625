// DejaVu Sans, embedded for the menu's regular text: printable ASCII and the
// few typographic characters the menus use.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", " -~›…×°–—−→•")
class MenuFont extends flash.text.Font {}
