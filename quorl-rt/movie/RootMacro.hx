// Gives the movie's root (Haxe's sealed boot class) the three public methods
// the runtime calls by path ("root.quorl_set" and so on); each forwards to Main.
import haxe.macro.Context;
import haxe.macro.Expr;

class RootMacro {
    public static macro function build():Array<Field> {
        var fields = Context.getBuildFields();
        var root = macro class Root {
            public function quorl_set(title:String, search:String, position:String, rows:String, selected:Int,
                    help:String):Bool
                return Main.quorl_set(title, search, position, rows, selected, help);

            public function quorl_hide():Bool
                return Main.quorl_hide();

            public function quorl_images(text:String):Bool
                return Main.quorl_images(text);
        };
        return fields.concat(root.fields);
    }
}
