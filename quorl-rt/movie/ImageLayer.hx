// The image layer: the images named by the last quorl_images text, in stage
// units. Each line "{source}\t{x}\t{y}\t{width}\t{height}" is one image and
// also its key; an image whose line changes is loaded anew.
import flash.display.Loader;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.net.URLRequest;

class ImageLayer extends Sprite {
    var shown = new haxe.ds.StringMap<Loader>();

    public function new() {
        super();
        mouseEnabled = mouseChildren = false;
    }

    public function update(text:String) {
        var wanted = new haxe.ds.StringMap<Bool>();
        var order = [];
        for (line in (text == null ? "" : text).split("\n")) {
            var f = line.split("\t");
            if (f.length < 5 || wanted.exists(line))
                continue;
            wanted.set(line, true);
            var loader = shown.get(line);
            if (loader == null) {
                loader = load(f[0], Std.parseFloat(f[1]), Std.parseFloat(f[2]), Std.parseFloat(f[3]),
                    Std.parseFloat(f[4]));
                shown.set(line, loader);
            }
            order.push(loader);
        }
        for (key in [for (k in shown.keys()) k]) {
            if (!wanted.exists(key)) {
                drop(shown.get(key));
                shown.remove(key);
            }
        }
        // Later lines draw over earlier ones.
        for (i in 0...order.length)
            setChildIndex(order[i], i);
    }

    function load(source:String, x:Float, y:Float, width:Float, height:Float):Loader {
        var loader = new Loader();
        loader.x = x;
        loader.y = y;
        var info = loader.contentLoaderInfo;
        info.addEventListener(Event.COMPLETE, function(_) {
            try {
                loader.content.width = width;
                loader.content.height = height;
            } catch (e:Dynamic) {}
        });
        info.addEventListener(IOErrorEvent.IO_ERROR, function(_) {});
        addChild(loader);
        try {
            loader.load(new URLRequest(source));
        } catch (e:Dynamic) {}
        return loader;
    }

    static function drop(loader:Loader) {
        if (loader.parent != null)
            loader.parent.removeChild(loader);
        try {
            loader.close();
        } catch (e:Dynamic) {}
        try {
            loader.unload();
        } catch (e:Dynamic) {}
    }
}
