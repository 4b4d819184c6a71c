// The prose of the settings reference: how settings are stored, each server's purpose and how a
// scene turns it on, the recipes, and what happens where two outline layers draw the same pixel.
#include "tools/settings_reference.h"

namespace {

// Opens the generated file, so it starts directly with the top-level heading and carries no
// leading newline, unlike the later sections. Its SECTIONS entry names no server, so no tables
// follow it. Each Contents link must match the anchor a markdown renderer derives from one of the
// later "##" headings in these strings, so renaming such a heading breaks its link. The storage
// rules it states are plain prose that nothing in the generator compares with the layouts, so a
// change to reading or saving must be mirrored here by hand.
const char INTRO[] = R"(# Settings reference

What every value a Veltor server stores means: the outline filter `Veltor::ZazoDezive`, the
tagging shader `Veltor::VozuZivuzu` with its surface piercing, the sub-pixel capture
`Veltor::DARizorav` and the cel shaders `Veltor::VavEvorova` / `Veltor::VavEvorovaClassic`.

This file is generated: `cmake --build build --target settings_reference && build/settings_reference
docs/settings.md`. The block layouts, types, ranges and defaults come from the declarations the
module loads and saves the values with; the meanings from `tools/settings_texts.cpp`. The test
`settings_reference_up_to_date` (and `docs_tests`) fails when this file is out of date or a stored
value has no text.

Contents: [Storage](#how-settings-are-stored) · [Turning the servers on](#turning-the-servers-on) ·
[Outline filter](#veltorzazodezive-the-outline-filter) ·
[Tagging shader](#veltorvozuzivuzu-the-tagging-shader) · [Surface piercing](#surface-piercing) ·
[Sub-pixel capture](#veltordarizorav-the-sub-pixel-capture) ·
[Cel shader](#veltorvavevorova-and-veltorvavevorovaclassic-cel-shading) · [Recipes](#recipes) ·
[Layer order and marking](#layer-order-and-marking)

## How settings are stored

A server instance stores its settings as a stream of blocks. In a scene file the stream is the
`data` array of the instance's plug-in entry (see "plug-in entry" in the README), one line per
element; an exported outline settings file (`.TT2`) holds the same blocks in binary.

```
{ Token 'ID4 '        a block starts: its name and its four-character id
  I4 1 0 2            values of one type, as many per line as you like
  FP 0.5
  Str "text"
  { Sub 'SUB1'        blocks nest
  }
}                     the block ends
# a comment line
```

Value types: `I1`, `U1`, `I2`, `U2`, `I4`, `U4` (signed and unsigned integers of 1, 2 and 4
bytes), `FP` (32-bit float), `Str` (quoted text). A value is read only as the type it was written
with: an `I4` where the server reads an `FP` ends the block for it. Booleans are `I4` 0 / 1;
percentages are stored as 0–100; colours of the outline filter as three `U1` 0–255, of the cel
shader as three `FP` 0–1.

When a server reads its data it finds blocks by id in any order and passes over ids it does not
know. A block that is left out keeps the defaults of its values, and a block that ends early
keeps the values read so far and the defaults of the rest, so `data` need only hold what differs
from the defaults (the snippets below show every block with its defaults). Values outside their
range are clamped or replaced by the default where the tables say so; the outline filter's
floats that are not a number or beyond ±1e6 read as their default. Saving writes every block in
the order of the tables, so `vhost scene SCENE -o OUT` shows an instance's full data.

## Turning the servers on

| server | where it goes in the scene | what it needs |
|---|---|---|
| `Veltor::ZazoDezive` | `imageFilters` | surfaces tagged by `Veltor::VozuZivuzu` or a cel shader |
| `Veltor::VozuZivuzu` | a surface's `shaders` | — |
| `Veltor::VavEvorova`, `Veltor::VavEvorovaClassic` | a surface's `shaders` | — (they tag the surface like `VozuZivuzu`) |
| `Veltor::DARizorav` | `pixelFilters` | the outline filter's capture factor (`Opt_AntiAlias1`, first value) above 0 |

```json
"pixelFilters": [{"server": "Veltor::DARizorav"}],
"imageFilters": [{"server": "Veltor::ZazoDezive", "data": ["..."]}],
"objects": [{"name": "Ball", "primitive": {"type": "sphere", "surface": "Ball"},
             "surfaces": [{"name": "Ball", "shaders": [{"server": "Veltor::VozuZivuzu",
                                                        "data": ["..."]}]}]}]
```

The outline filter draws lines only from what the tagging shaders recorded: a surface without
`Veltor::VozuZivuzu` (or a cel shader with tagging on) counts as background. Every tagged surface
belongs to one **group** 0–31, its GroupID (`GroupID1` of the tagging shader, `Header` of the cel
shader; 0 by default). The outline layers, the cut mask and the piercing select groups by 32-bit
masks: **bit g (value 2^g) selects group g**, so 1 is group 0, 2 group 1, 6 groups 1 and 2, and
4294967295 every group.

)";

// Printed right before the outline filter's generated part, whose headings are "###" and "####",
// so the block tree and tables fall under this "##" heading. The leading newline separates it from
// the text before it. The trailing blank line lets the generated "### Block tree" heading start a
// new paragraph. The block names, counts and defaults it quotes are hand-written and, unlike the
// tables that follow, are not checked against the layout.
const char OUTLINE[] = R"(
## Veltor::ZazoDezive: the outline filter

An image filter that runs once per frame after rendering. From the records the tagging shaders
captured per pixel (object, surface, group, normal, depth) it finds borders and draws them with
pens into the frame, into its alpha channel, or into Targa files. It holds a list of layers: an
outline layer ("Cell-LookEdge", type 0) chooses which borders to find among which groups and how
to draw them; a halftone layer (type 1) is stored and edited but draws nothing. A new filter has
one outline layer with object, surface and normal borders on, drawn with a 1-pixel black pen over
group 0.

The stream is `Header1`, `OptionBlock1`, then per layer a `LayerHeader1` followed by its
`CelEdgeLayerBlock1` or `HalfToneLayerBlock1`. **`Header1`'s second value must count the top-level
blocks that follow, plus one** (2 + 2 × layers when the option block is there): the reader stops
after that many, so layers past the count are dropped. Likewise `LayerHeader1`'s first value
counts the blocks read in the layer's settings block (22 or 6 covers any subset).

Each pen value (PenSize, Softness, Opacity, Stretch, Angle, Space) can vary along the stroke
through its stroke FX group in `Edge_StrokeFX1`: a texture input, a gradient that maps a source
(depth, a normal component, a host buffer, ...) through keys, and a random input, each combined
with the value by "Replace", "Add" or "Mul". Gradient keys give PenSize in pixels, Softness,
Opacity and Stretch as 0–1, Angle in degrees and Space as a multiple of the pen size. The border
FX (`Edge_GeometryFX1`, `Edge_DepthFX1`, `Edge_BufferFX1`) and the distance FX (`Edge_DstPrm1`)
change only PenSize, with gradient values in percent.

)";

// Precedes the tagging shader's generated tables, which include its Piercing1 table. The next
// section refers back to that table as "above", so the two sections must stay adjacent in SECTIONS
// for that reference to hold. The trailing blank line separates it from the generated tree
// heading.
const char TAGGING[] = R"(
## Veltor::VozuZivuzu: the tagging shader

A surface shader that leaves the surface's look alone (unless it pierces, below) and records, for
every pixel the surface covers, its object, surface, group, normal and depth for the outline
filter. Put it on every surface that should get lines. `VozuZivuzu` and the cel shaders store
their GroupID; the outline filter's layers pick surfaces by it.

)";

// Its SECTIONS entry names no server, so no layout is looked up and only this prose is printed.
// Piercing is described through the tagging shader's tables printed just before it, and the
// capture filter is presented as having no settings. The value count and block names it quotes are
// written by hand, so a change to the Piercing1 layout needs this text and the piercing recipe
// changed as well.
const char PIERCING_AND_CAPTURE[] = R"(
## Surface piercing

The `Piercing1` block (in `Veltor::VozuZivuzu` and in the cel shaders, with the same 130 values
as above) lets a surface show the surfaces of other groups behind it, as if cut away. A
**piercing** surface has bits set in `targetMask`: at each spot the camera sees, it shoots a ray
on through itself; when the first surface behind is a **target** (a tagged surface whose own
`Piercing1` has `drawSurface` 1) of a group whose bit is set, the spot shows the target's colour
(weighted by `opacity[g]`, unlit) and, as far as `objectIDMask`, `surfaceIDMask` and `depthMask`
have bit g set, records the target's object, surface and depth for the outlines, so lines of the
hidden object are drawn through the surface. A target surface looks as before. A `Piercing1`
that ends early keeps the values read up to its end, so setting `drawSurface` takes all 130
values (the "Piercing" recipe below).

## Veltor::DARizorav: the sub-pixel capture

A pixel filter with no settings of its own (its `data` is empty). Without it the tagging shaders
record one record per pixel. With it among the scene's `pixelFilters` and the outline filter's
capture factor f (the **first value of `Opt_AntiAlias1`**, `aaLevel`, 1–4) above 0, it records
f × f records per pixel: it re-traces the pixels near silhouettes and polygon borders at sub-pixel
positions (with "Adaptive Sampling" on, uniform pixels trace only their four corner sub-pixels
at factors 3 and 4), the outline filter draws at f times the image resolution and reduces the
result ("Standerd" block average or "Lanczos"), so lines get smooth edges. A factor above 0
without the pixel filter warns "Pixelfilter "Veltor::DARizorav" is not set." / "Antialias is
disabled." and renders at factor 0; the pixel filter without a factor does nothing. It never
changes the rendered colours. A scene takes one `Veltor::DARizorav`: the capture has one set of
buffers, so a second one in `pixelFilters` is refused when the scene is loaded.

)";

// Introduces the tables of the one cel shader server its SECTIONS entry names. The classic variant
// is named by no entry, so it gets only this prose and no tables of its own. The default keys
// listed here are hand-written and are not compared with the defaults that the generated snippet
// takes from the field tables.
const char CEL[] = R"(
## Veltor::VavEvorova and Veltor::VavEvorovaClassic: cel shading

Surface shaders that replace the surface's lighting by flat zones. The light arriving at a spot
is reduced to one intensity (0 dark, 1 fully lit) and looked up among the **cel keys**: zones from
a start to an end intensity, each with a brightness and a colour; between one key's end and the
next key's start the zones blend. **Specular keys** do the same for highlights. The spot is then
shown unlit, so the zones stay flat. Both tag their surface for the outline filter like
`Veltor::VozuZivuzu` (`Header`: GroupID and tagging) and carry the same `Piercing1` block.
`VavEvorovaClassic` is the same shader without key textures (it writes no `CelTex`). The
defaults of a new instance are four cel keys (0–0 at 0.4, 0–0.4 at 0.4, 0.45–0.95 at 0.7, 1–1 at
1.0) and three specular keys (0–0.9 at 0, 0.95 at 0.5, 1 at 1).

)";

// Holds hand-written stream snippets in the same block syntax the generated snippets use. Tokens
// and four-character ids must match the block headings the tables print, because readers find
// blocks by id. The generator never parses these snippets, so nothing reports a recipe that no
// longer reads as described. Its entry names no server, so it is printed after the last server's
// tables with nothing inserted after it.
const char RECIPES[] = R"(
## Recipes

Each recipe is the `data` of one plug-in entry (or the part of it that changes). In the outline
filter's recipes, blocks of a layer that are left out keep their defaults.

### Depth borders and the Z check

Lines where the depth jumps inside one object (an arm in front of the body) come from the depth
border; the Z check puts a line between a near and a far surface on the near one, so a thick pen
does not spill onto the background object.

```
{ Header1 'HED1'
  I4 200 4
}
{ LayerHeader1 'LHD1'
  I4 22 1 0
  U4 1
  Str "Depth"
}
{ CelEdgeLayerBlock1 'ELB1'
  { Edge_PenPrm1 'EPN1'
    U1 0 0 0
    I4 0
    FP 100 3 100 0 100 0 10
  }
  { Edge_DepthFlag1 'EFD1'
    I4 1
    FP 0.05
  }
  { Edge_EtcFlag1 'EEF1'
    U4 0
    I4 0 1
  }
}
```

`Edge_DepthFlag1`: on, with a jump of 0.05 scene units (metres). `Edge_EtcFlag1`: no cut groups,
no overdraw, Z check 1 "ON" (2 "Auto" turns it on only while a gradient of the layer is on).

### Group line sets, inside and outside outlines

Give the surfaces GroupIDs, then let each layer draw its groups. On the ball's surface:

```
{ GroupID1 'GID1'
  I4 1
}
```

The filter below has two layers: "Ground" draws group 0 (mask 1) with the usual borders; "Ball"
draws only group 1 (mask 2 = bit 1) and traces the group's outline on the outside (`Edge_OutlineFlag1`:
on, side 2 "Outside"; 1 "Inside" keeps the ink on the group's own pixels, 0 both sides), in red:

```
{ Header1 'HED1'
  I4 200 6
}
{ LayerHeader1 'LHD1'
  I4 22 1 0
  U4 2
  Str "Ball"
}
{ CelEdgeLayerBlock1 'ELB1'
  { Edge_PenPrm1 'EPN1'
    U1 200 0 0
    I4 0
    FP 100 3 100 0 100 0 10
  }
  { Edge_ObjectFlag1 'EFO1'
    I4 0 0
  }
  { Edge_SurfFlag1 'EFS1'
    I4 0
  }
  { Edge_GeometryFlag1 'EFG1'
    I4 0 0
    FP 0 2.5307274 2.5307274
  }
  { Edge_OutlineFlag1 'EFL1'
    I4 1 2
  }
}
{ LayerHeader1 'LHD1'
  I4 22 1 0
  U4 1
  Str "Ground"
}
{ CelEdgeLayerBlock1 'ELB1'
}
```

"Ground", second in the list, is drawn first: where it already stroked the ball's contour (at
its foot on the ground) "Ball" draws nothing (see "Layer order and marking"). `Edge_EtcFlag1`'s
first value (`cutMask`) keeps a layer's strokes from reaching towards the groups whose bits it
sets.

### Sub-pixel capture, factor 2 or 4

Put the pixel filter in the scene and set the first value of `Opt_AntiAlias1`:

```json
"pixelFilters": [{"server": "Veltor::DARizorav"}]
```

```
{ Header1 'HED1'
  I4 200 4
}
{ OptionBlock1 'OPT1'
  { Opt_AntiAlias1 'OAA1'
    I4 4 1
    FP 0.005
    I4 1 1
  }
}
{ LayerHeader1 'LHD1'
  I4 22 1 0
  U4 1
  Str "Layer1"
}
```

Factor 4 (2 for less work), adaptive sampling on, tolerance 0.005, Lanczos reduction, H/A
smoothing on. The layer block is left out here, so the layer keeps its defaults.

### Piercing

A "Glass" surface (group 0) that shows the "Core" surface (group 1) behind it at full weight and
draws its lines. On Glass, `targetMask` 2 (bit 1); 32 pairs of opacity and render mode follow,
then the three masks and `drawSurface` 0:

```
{ Piercing1 'PIR1'
  U4 2
  FP 1
  I4 1
  # ... the FP 1 / I4 1 pair 32 times in all, one per group ...
  U4 4294967295
  U4 4294967295
  U4 4294967295
  I4 0
}
```

On Core: `GroupID1` 1 and a `Piercing1` with `targetMask` 0, the same 32 pairs and masks, and
`drawSurface` 1 as its last value. Both surfaces carry `Veltor::VozuZivuzu` (or a cel shader, in
whose `data` the same `Piercing1` block goes).

### Targa layer output

The lines of every outline layer into Targa files beside the frame, the frame itself left as
rendered (`Opt_GlobalSet1`: visual editor 0, host depth 0, output 2 "TargaFile", layered export
1, the two cel switches 0, the flat colour; `Opt_MapPath1`: the base path):

```
{ Header1 'HED1'
  I4 200 4
}
{ OptionBlock1 'OPT1'
  { Opt_GlobalSet1 'OGS1'
    I4 0 0 2 1 0 0
    U1 255 255 255
  }
  { Opt_MapPath1 'OMP1'
    Str "out/lines"
  }
}
{ LayerHeader1 'LHD1'
  I4 22 1 0
  U4 1
  Str "Edge"
}
```

Frame 1 writes `out/lines_0001.tga` and, with the layered export, `out/lines_0001_Edge.tga` for
the layer "Edge": grey images at render resolution, white where there is no ink. With one outline
layer the main file holds that layer's lines; with several it holds the composite's alpha plane,
which "TargaFile" output leaves at 0 (all black), so take the per-layer files. A relative path is
taken from the folder `vhost` runs in, and the folder must exist. With output 1 "Alpha" the frame
keeps its colours and the lines' ink becomes the alpha channel.

### Halftone

A halftone layer (type 1, six blocks) is stored and edited in the filter's editor but drawn by
nothing yet: it keeps its settings through saving and loading and the "TargaFile" output says
that it draws no lines.

```
{ LayerHeader1 'LHD1'
  I4 6 1 1
  U4 1
  Str "Tone"
}
{ HalfToneLayerBlock1 'HLB1'
  { Tone_ToneParam1 'HTP1'
    I4 0
    FP 2 4 4 0 0 100
    I4 2
  }
}
```

### Stroke FX gradients

PenSize from the depth: 5 pixels at 5.5 m, 2 at 8 m, 1 from 14 m on. The first FX group of
`Edge_StrokeFX1` (`SFX_ID1` 0 = PenSize) with a gradient on source 11 "Depth", mode 0 "Replace",
three linear keys:

```
{ Edge_StrokeFX1 'EPS1'
  { SFX_ID1 'ESI1'
    I4 0 6
  }
  { SFX_Gradient1 'ESG1'
    I4 3 1 0 11
    FP 0 20
  }
  { SFX_GradKey1 'EGK1'
    FP 5.5 5
    I4 0 0
  }
  { SFX_GradKey1 'EGK1'
    FP 8 2
    I4 0 0
  }
  { SFX_GradKey1 'EGK1'
    FP 14 1
    I4 0 0
  }
}
```

This goes inside the layer's `CelEdgeLayerBlock1` (it is the demo's "Outline" layer). For
Opacity use `SFX_ID1` 2 and key values 0–1; a random wobble of the angle is an `SFX_Random1`
(on, mode 1 "Add", min −5, max 5) in the group with `SFX_ID1` 4.

### Cel zones

Two zones, a dark blue-tinted shadow below 0.3 and a lit zone from 0.35, on a surface's
`Veltor::VavEvorova`:

```
{ Header 'HEAD'
  I4 0 0 1
}
{ CelBase2 'CEL3'
  I4 2
  FP 0 0.3 0.5
  I4 4
  FP 0.6 0.7 1 1
  FP 0.35 1 1
  I4 0
  FP 1 1 1 1
}
```

Per key: start, end, brightness (`FP`), colour mode (`I4`: 4 "Multiply" tints the shadow, 0
"SurfaceColor" leaves the colour), colour R G B and its opacity (`FP`).

)";

// The last section, so it ends with a single newline and the file ends there. The check mode
// compares the file byte for byte with what would be written, so any edit to this text, whitespace
// included, leaves the stored reference out of date until it is written again.
const char LAYER_ORDER[] = R"(
## Layer order and marking

The filter draws the layers of each band **from the last in the list to the first**, and
composites each over the frame right after drawing it, so **the first layer in the list is
composited last, on top**. But while drawing, each layer **marks** the pixels where it placed a
stroke centre, the marks stay for the following layers of the band, and with "Edge OverDraw" off
(the default, `Edge_EtcFlag1` second value 0) a layer places no stroke on a marked pixel and takes
no marked neighbour as the other side of a border. So where two layers find the same border,
**the layer drawn first, the later one in the list, claims the pixels, and the earlier layer
draws nothing there**: with default settings the later layer wins.

Rendered with `vhost render` (a white sphere, two outline layers with the same borders and
3-pixel pens, red first in the list, blue second):

| settings | what the frame shows |
|---|---|
| red first, blue second, overdraw off | only blue: red draws no stroke |
| blue first, red second, overdraw off | only red |
| red first, blue second, overdraw on in both | both draw; red on top, blue showing through its soft edge |
| thick red first, thin blue second, overdraw off | only the thin blue line |

So to keep an earlier layer on top where borders meet, turn "Edge OverDraw" on in it (it then
draws over marked pixels and is composited last). Where the layers find different borders (the
demo's "Creases" draws normal edges, its "Outline" silhouettes and surface borders) both draw; at
pixels both would stroke, such as a crease that runs into a silhouette, the later layer
("Outline") draws and "Creases" leaves them, and only the ink of "Creases"' own strokes lies on
top. `sfxDummy` 1 (`Edge_SFXdummy1`) makes a stroke that its stroke FX reduce to nothing still
mark its pixel.
)";

// Sets the output order of the reference. A non-null server must equal a layout's server name
// exactly, since settingsReference compares with strcmp; a name with no layout is reported as a
// problem, and then nothing is written. Null entries print only their prose. Moving an entry moves
// its prose and its tables together.
const ReferenceSection SECTIONS[] = {
    {INTRO, nullptr},
    {OUTLINE, "Veltor::ZazoDezive"},
    {TAGGING, "Veltor::VozuZivuzu"},
    {PIERCING_AND_CAPTURE, nullptr},
    {CEL, "Veltor::VavEvorova"},
    {RECIPES, nullptr},
    {LAYER_ORDER, nullptr},
};

} // namespace

// Hands out the fixed section table and writes its length to count, both of which the caller
// reads. The count comes from the array's size, so adding an entry needs no other change here. The
// returned pointer refers to static storage and stays valid for the whole run.
const ReferenceSection *moduleReferenceSections(int *count)
{
    *count = (int)(sizeof(SECTIONS) / sizeof(SECTIONS[0]));
    return SECTIONS;
}
