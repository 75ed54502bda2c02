"""Times framecast and ImageMagick's convert on the same GIF; see run.sh."""
import os
import subprocess
import sys

from PIL import Image, ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed  # noqa: E402

CONVERT = "/usr/bin/convert"


def make_gif(path, w=1920, h=1080, frames=30):
    """Smooth gradients under noise, quantised to 256 colours: compresses
    like a photo, so the LZW tables fill and clear often."""
    grad_x = Image.linear_gradient("L").resize((w, h))
    grad_y = grad_x.transpose(Image.Transpose.ROTATE_90).resize((w, h))
    images = []
    for i in range(frames):
        noise = Image.effect_noise((w, h), 24 + i)
        r = ImageChops.add(grad_x, noise, scale=2.0, offset=-64 + i)
        g = ImageChops.add(grad_y, noise.transpose(Image.Transpose.FLIP_LEFT_RIGHT), scale=2.0)
        b = ImageChops.blend(grad_x, grad_y.transpose(Image.Transpose.FLIP_TOP_BOTTOM), i / frames)
        rgb = Image.merge("RGB", (r, g, b))
        images.append(rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE))
    images[0].save(path, save_all=True, append_images=images[1:], duration=40, loop=0, optimize=False)


def main():
    program, runs, work = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if not os.path.exists(program):
        sys.exit("no program at %s (build it first)" % program)
    os.makedirs(work, exist_ok=True)
    gif = os.path.join(work, "in.gif")
    if not os.path.exists(gif):
        # In a child of its own, so that this process stays small: a child's
        # peak memory counts from the size of the process it was forked from.
        print("making %s ..." % gif, flush=True)
        subprocess.run([sys.executable, __file__, "--make", gif], check=True)
    print("input: %s, %d bytes, 1920x1080, 30 frames" % (gif, os.path.getsize(gif)))

    ours = [timed([program, "in.gif", "ours.jpg"], work) for _ in range(runs)]
    theirs = [timed([CONVERT, "in.gif[0]", "-quality", "90", "theirs.jpg"], work) for _ in range(runs)]
    # The last frame: convert then has to read through every frame, as
    # framecast does.
    through = [timed([CONVERT, "in.gif[29]", "-quality", "90", "last.jpg"], work) for _ in range(runs)]
    t_ours = min(t for t, *_ in ours)
    t_theirs = min(t for t, *_ in theirs)
    print("framecast:          %.3f s (best of %d)" % (t_ours, runs))
    print("convert 'in.gif[0]': %.3f s (best of %d)" % (t_theirs, runs))
    print("ratio framecast/convert: %.2f" % (t_ours / t_theirs))
    t_through = min(t for t, *_ in through)
    print("convert 'in.gif[29]': %.3f s, ratio framecast/that: %.2f" % (t_through, t_ours / t_through))
    print("framecast peak memory: %.1f MiB (convert: %.1f MiB)"
          % (max(m for _, m, *_ in ours) / 1024, max(m for _, m, *_ in theirs) / 1024))


if __name__ == "__main__":
    if sys.argv[1] == "--make":
        make_gif(sys.argv[2])
    else:
        main()
