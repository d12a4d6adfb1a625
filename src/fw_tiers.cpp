// The tier names and the built-in tier document.
#include "fw_tiers.h"

namespace fps {

std::optional<uint32_t> tier_from_name(quorl::rt::Str name) {
    for (uint32_t i = 0; i < kTierCount; ++i)
        if (quorl::rt::str_equal_ascii_nocase(name, kTiers[i].name)) return i;
    return std::nullopt;
}

// Each modifier repeats every tag of the tier before it and adds its own, so
// that a user copy can be edited tier by tier without cross references.
constexpr char kDocumentText[] = R"XML(
<?xml version="1.0" encoding="UTF-8"?>

<!--
  Quorl FPS Framework: quality tiers as timecycle modifiers (the game's own format).
  Only tag names known to work in the game are used; unknown tags are silently ignored by the game.
  A copy placed at mods\quorl_fps\perf.xml in the game folder is read first, and re-read by the
  menu's "Reload perf.xml" while the game runs.
-->

<timecycle_modifier_data version="1.000000">

  <!-- HIGH: film effects that only cost time and clarity. -->
  <modifier name="quorl_fps_high" description="" groupApplyTag="final" localApplyIndex="0" userFlags="0">
    <postfx_noise>0.000000 0.000000</postfx_noise>
    <chrom_aberration_coeff>0.000000 0.000000</chrom_aberration_coeff>
    <chrom_aberration_coeff2>0.000000 0.000000</chrom_aberration_coeff2>
    <lens_dist_coeff>0.000000 0.000000</lens_dist_coeff>
    <lens_dist_cube_coeff>0.000000 0.000000</lens_dist_cube_coeff>
  </modifier>

  <!-- MEDIUM: + no motion blur, lens flares or depth of field. -->
  <modifier name="quorl_fps_medium" description="" groupApplyTag="final" localApplyIndex="0" userFlags="0">
    <postfx_noise>0.000000 0.000000</postfx_noise>
    <chrom_aberration_coeff>0.000000 0.000000</chrom_aberration_coeff>
    <chrom_aberration_coeff2>0.000000 0.000000</chrom_aberration_coeff2>
    <lens_dist_coeff>0.000000 0.000000</lens_dist_coeff>
    <lens_dist_cube_coeff>0.000000 0.000000</lens_dist_cube_coeff>
    <postfx_motionblurlength>0.000000 0.000000</postfx_motionblurlength>
    <postfx_motionblur_strength_scale>0.000000 0.000000</postfx_motionblur_strength_scale>
    <postfx_lens_flares_intensity>0.000000 0.000000</postfx_lens_flares_intensity>
    <postfx_dof_override_fnumber_blend>1.000000 0.000000</postfx_dof_override_fnumber_blend>
    <postfx_dof_fnumber>64.000000 0.000000</postfx_dof_fnumber>
    <postfx_dof_max_plane_coc>0.000000 0.000000</postfx_dof_max_plane_coc>
    <postfx_dof_max_plane_start_dist>0.000000 0.000000</postfx_dof_max_plane_start_dist>
    <postfx_dof_max_plane_end_dist>10000.000000 0.000000</postfx_dof_max_plane_end_dist>
    <postfx_ptfx_dof>0.000000 0.000000</postfx_ptfx_dof>
  </modifier>

  <!-- LOW: + no bloom or vignette. -->
  <modifier name="quorl_fps_low" description="" groupApplyTag="final" localApplyIndex="0" userFlags="0">
    <postfx_noise>0.000000 0.000000</postfx_noise>
    <chrom_aberration_coeff>0.000000 0.000000</chrom_aberration_coeff>
    <chrom_aberration_coeff2>0.000000 0.000000</chrom_aberration_coeff2>
    <lens_dist_coeff>0.000000 0.000000</lens_dist_coeff>
    <lens_dist_cube_coeff>0.000000 0.000000</lens_dist_cube_coeff>
    <postfx_motionblurlength>0.000000 0.000000</postfx_motionblurlength>
    <postfx_motionblur_strength_scale>0.000000 0.000000</postfx_motionblur_strength_scale>
    <postfx_lens_flares_intensity>0.000000 0.000000</postfx_lens_flares_intensity>
    <postfx_dof_override_fnumber_blend>1.000000 0.000000</postfx_dof_override_fnumber_blend>
    <postfx_dof_fnumber>64.000000 0.000000</postfx_dof_fnumber>
    <postfx_dof_max_plane_coc>0.000000 0.000000</postfx_dof_max_plane_coc>
    <postfx_dof_max_plane_start_dist>0.000000 0.000000</postfx_dof_max_plane_start_dist>
    <postfx_dof_max_plane_end_dist>10000.000000 0.000000</postfx_dof_max_plane_end_dist>
    <postfx_ptfx_dof>0.000000 0.000000</postfx_ptfx_dof>
    <postfx_intensity_bloom>0.000000 0.000000</postfx_intensity_bloom>
    <postfx_vignette_intensity>0.000000 0.000000</postfx_vignette_intensity>
    <postfx_vignette_bloom_intensity>0.000000 0.000000</postfx_vignette_bloom_intensity>
  </modifier>

  <!-- POTATO: + no local exposure pass. -->
  <modifier name="quorl_fps_potato" description="" groupApplyTag="final" localApplyIndex="0" userFlags="0">
    <postfx_noise>0.000000 0.000000</postfx_noise>
    <chrom_aberration_coeff>0.000000 0.000000</chrom_aberration_coeff>
    <chrom_aberration_coeff2>0.000000 0.000000</chrom_aberration_coeff2>
    <lens_dist_coeff>0.000000 0.000000</lens_dist_coeff>
    <lens_dist_cube_coeff>0.000000 0.000000</lens_dist_cube_coeff>
    <postfx_motionblurlength>0.000000 0.000000</postfx_motionblurlength>
    <postfx_motionblur_strength_scale>0.000000 0.000000</postfx_motionblur_strength_scale>
    <postfx_lens_flares_intensity>0.000000 0.000000</postfx_lens_flares_intensity>
    <postfx_dof_override_fnumber_blend>1.000000 0.000000</postfx_dof_override_fnumber_blend>
    <postfx_dof_fnumber>64.000000 0.000000</postfx_dof_fnumber>
    <postfx_dof_max_plane_coc>0.000000 0.000000</postfx_dof_max_plane_coc>
    <postfx_dof_max_plane_start_dist>0.000000 0.000000</postfx_dof_max_plane_start_dist>
    <postfx_dof_max_plane_end_dist>10000.000000 0.000000</postfx_dof_max_plane_end_dist>
    <postfx_ptfx_dof>0.000000 0.000000</postfx_ptfx_dof>
    <postfx_intensity_bloom>0.000000 0.000000</postfx_intensity_bloom>
    <postfx_vignette_intensity>0.000000 0.000000</postfx_vignette_intensity>
    <postfx_vignette_bloom_intensity>0.000000 0.000000</postfx_vignette_bloom_intensity>
    <postfx_local_exposure_enabled>0.000000 0.000000</postfx_local_exposure_enabled>
  </modifier>

</timecycle_modifier_data>
)XML";

// The raw literal opens with a line feed after its delimiter; the document
// starts after it.
constexpr quorl::rt::Str kBuiltinTierDocument = quorl::rt::Str(kDocumentText + 1, sizeof kDocumentText - 2);

}  // namespace fps
