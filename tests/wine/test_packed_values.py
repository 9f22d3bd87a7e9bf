"""The launcher reads what the packer wrote: its own LoadStringA, under Wine."""
from harness import message_text, pack


def test_packed_values_reach_the_launcher(wine, appdir):
    """The launcher's own LoadStringA reads the packed text (non-ASCII included)."""
    exe = pack(appdir, {"MainClass": "x.Y", "JvmSearchOrder": "0", "JvmPath": "missing.dll",
                        "SplashUntilAppWindow": "0", "MsgNoJre": "Kein passendes Java gefunden (Größe €)."})
    process = wine.start(wine.winpath(exe))
    box = wine.dismiss(exe.name)
    assert message_text(box) == "Kein passendes Java gefunden (Größe €)."
    assert box["title"] == "Error"
    assert wine.finish(process).code == -1
