// The movie's start-up: the image layer and, above it, the menu view on the
// root, and the three root functions. The root's own methods (added by
// RootMacro) serve the game; ExternalInterface serves a browser-hosted player.
import flash.external.ExternalInterface;
import flash.text.Font;

class Main {
    static var images:ImageLayer;
    static var view:MenuView;

    static function main() {
        start();
        try {
            if (ExternalInterface.available) {
                ExternalInterface.addCallback("quorl_set", quorl_set);
                ExternalInterface.addCallback("quorl_hide", quorl_hide);
                ExternalInterface.addCallback("quorl_images", quorl_images);
            }
        } catch (e:Dynamic) {
            // A player without a script host: the root's methods still serve.
        }
    }

    // The root's methods may be called before main() has run (the boot class
    // waits for the stage), so every entry point makes sure the layers exist.
    static function start() {
        if (view != null)
            return;
        // Players find a movie's own embedded fonts by name; registering them
        // as well serves those that only look in the global font list.
        try {
            Font.registerFont(MenuFont);
            Font.registerFont(MenuFontBold);
        } catch (e:Dynamic) {}
        var root = flash.Lib.current;
        images = new ImageLayer();
        root.addChild(images);
        view = new MenuView();
        root.addChild(view);
    }

    public static function quorl_set(title:String, search:String, position:String, rows:String, selected:Int,
            help:String):Bool {
        start();
        view.show(title, search, position, rows, selected, help);
        return true;
    }

    public static function quorl_hide():Bool {
        start();
        view.visible = false;
        return true;
    }

    public static function quorl_images(text:String):Bool {
        start();
        images.update(text);
        return true;
    }
}
