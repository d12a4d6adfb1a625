// DejaVu Sans Bold, embedded for the menu's title. The embedded font carries
// no bold flag: text fields name it by its own font name with bold off.
@:font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", " -~›…×°–—−→•")
class MenuFontBold extends flash.text.Font {}
