// The menu view: banner with the title, search bar with the position, up to
// ten rows and the help line. It draws in its own units and sits on the stage
// scaled 1.5 and moved by (-36, -36). Each quorl_set draws the whole view anew.
import flash.display.Sprite;
import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;

class MenuView extends Sprite {
    static inline var LEFT = 72;
    static inline var WIDTH = 450;
    static inline var TEXT_LEFT = 82;
    static inline var TEXT_RIGHT = 512;
    static inline var BANNER_TOP = 72;
    static inline var BANNER_HEIGHT = 100;
    static inline var BAR_TOP = 172;
    static inline var ROWS_TOP = 210;
    static inline var ROW_HEIGHT = 38;
    static inline var MAX_ROWS = 10;
    static inline var HELP_WIDTH = 430;

    static inline var ACCENT = 0xFB4F8A;
    static inline var LIGHT = 0xF0F0F0;
    static inline var SELECTED_TEXT = 0xF01010;
    static inline var BAR_TEXT = 0x8FB4E0;
    static inline var BOX_INSIDE = 0x202020;
    static inline var SHADE = 0.6;

    // A text field's text starts this far inside the field on every side.
    static inline var GUTTER = 2;

    var regular:String;
    var bold:String;

    public function new() {
        super();
        scaleX = scaleY = 1.5;
        x = y = -36;
        visible = false;
        mouseEnabled = mouseChildren = false;
        regular = fontName(MenuFont, "DejaVu Sans");
        bold = fontName(MenuFontBold, "DejaVu Sans Bold");
    }

    public function show(title:String, search:String, position:String, rows:String, selected:Int, help:String) {
        graphics.clear();
        while (numChildren > 0)
            removeChildAt(0);

        box(LEFT, BANNER_TOP, WIDTH, BANNER_HEIGHT, ACCENT, 1);
        var t = titleLabel(orEmpty(title));
        place(t, LEFT + (WIDTH - t.textWidth) / 2, middle(t, BANNER_TOP, BANNER_HEIGHT));

        box(LEFT, BAR_TOP, WIDTH, ROW_HEIGHT, 0x000000, 1);
        if (search != null) {
            var s = label("Search: " + search + "_", regular, 18, BAR_TEXT);
            place(s, TEXT_LEFT, middle(s, BAR_TOP, ROW_HEIGHT));
        }
        var p = label(orEmpty(position), regular, 18, BAR_TEXT);
        place(p, TEXT_RIGHT - p.textWidth, middle(p, BAR_TOP, ROW_HEIGHT));

        var lines = parseRows(orEmpty(rows));
        if (lines.length == 0) {
            lines.push(["a", "No matches", ""]);
            selected = -1;
        }
        for (i in 0...lines.length)
            row(ROWS_TOP + ROW_HEIGHT * i, lines[i], i == selected);

        if (help != null && help != "")
            helpLine(ROWS_TOP + ROW_HEIGHT * lines.length, help);

        visible = true;
    }

    // The title in bold 40 pt, or a point smaller at a time (down to 20 pt)
    // until it fits the banner with the rows' margins.
    function titleLabel(title:String):TextField {
        var size = 40;
        var t = label(title, bold, size, LIGHT);
        while (t.textWidth > TEXT_RIGHT - TEXT_LEFT && size > 20) {
            removeChild(t);
            size -= 1;
            t = label(title, bold, size, LIGHT);
        }
        return t;
    }

    // Rows text: one "{marker}\t{label}\t{value}" line per row.
    static function parseRows(rows:String):Array<Array<String>> {
        var out = [];
        if (rows == "")
            return out;
        for (line in rows.split("\n")) {
            if (out.length == MAX_ROWS)
                break;
            var f = line.split("\t");
            while (f.length < 3)
                f.push("");
            out.push(f);
        }
        return out;
    }

    function row(top:Float, fields:Array<String>, selected:Bool) {
        var ink = selected ? SELECTED_TEXT : LIGHT;
        if (selected)
            box(LEFT, top, WIDTH, ROW_HEIGHT, LIGHT, 1);
        else
            box(LEFT, top, WIDTH, ROW_HEIGHT, 0x000000, SHADE);

        var l = label(fields[1], regular, 19, ink);
        place(l, TEXT_LEFT, middle(l, top, ROW_HEIGHT));

        switch (fields[0]) {
            case "a" | "s":
                // A row that opens a page shows its value, if any, before the arrow.
                var right = fields[0] == "a" ? fields[2] : (fields[2] == "" ? "›" : fields[2] + "  ›");
                var r = label(right, regular, 19, ink);
                place(r, TEXT_RIGHT - r.textWidth, middle(r, top, ROW_HEIGHT));
            case "0" | "1":
                box(492, top + 9, 20, 20, ink, 1);
                box(494, top + 11, 16, 16, selected ? LIGHT : BOX_INSIDE, 1);
                if (fields[0] == "1")
                    box(497, top + 14, 10, 10, ink, 1);
            default:
        }
    }

    function helpLine(top:Float, help:String) {
        box(LEFT, top, WIDTH, 4, ACCENT, 1);
        var h = label(help, regular, 17, LIGHT);
        h.wordWrap = true;
        h.width = HELP_WIDTH + 2 * GUTTER;
        box(LEFT, top + 4, WIDTH, h.textHeight + 16, 0x000000, SHADE);
        place(h, TEXT_LEFT, top + 12);
    }

    function box(x:Float, y:Float, w:Float, h:Float, colour:Int, alpha:Float) {
        graphics.beginFill(colour, alpha);
        graphics.drawRect(x, y, w, h);
        graphics.endFill();
    }

    function label(text:String, font:String, size:Int, colour:Int):TextField {
        var f = new TextField();
        f.embedFonts = true;
        f.selectable = false;
        f.mouseEnabled = false;
        f.autoSize = TextFieldAutoSize.LEFT;
        f.defaultTextFormat = new TextFormat(font, size, colour, false);
        f.text = text;
        addChild(f);
        return f;
    }

    // Puts a field so that its text (not its gutter) starts at (left, top).
    static function place(f:TextField, left:Float, top:Float) {
        f.x = left - GUTTER;
        f.y = top - GUTTER;
    }

    // The top at which a line of text sits centred in a band.
    static function middle(f:TextField, top:Float, height:Float):Float {
        return top + (height - f.textHeight) / 2;
    }

    // The embedded font's own name; the name it is built with if the player
    // cannot make an instance of the font class.
    static function fontName(font:Class<flash.text.Font>, fallback:String):String {
        try {
            var name = Type.createInstance(font, []).fontName;
            if (name != null && name != "")
                return name;
        } catch (e:Dynamic) {}
        return fallback;
    }

    static function orEmpty(s:String):String {
        return s == null ? "" : s;
    }
}
