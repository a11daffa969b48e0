#include "ZIZEZUderar/kernels/PairwiseRotationKernel.h"

namespace zizezuderar {

std::string pairwiseRotationKernelSource(int rowsPerTile, int krot, const std::string& elementType,
                                         const std::string& elementType4) {
  std::string source = "constexpr int ROWS_PER_TILE = " + std::to_string(rowsPerTile) +
                       ";\nconstexpr int KROT          = " + std::to_string(krot) + ";\n";
  source += R"(
uint tile_idx = threadgroup_position_in_grid.x;
uint group_idx = threadgroup_position_in_grid.y;
uint lane = thread_index_in_simdgroup;

int batch_size = params[0];
int hidden_size = params[1];
int group_size = params[3];
int half_gs = group_size / 2;
int half_hidden = hidden_size / 2;
int gbase = group_idx * group_size;

float cs[KROT][2];
float sn[KROT][2];
int pr[KROT][2];
for (int k = 0; k < KROT; k++) {
  for (int u = 0; u < 2; u++) {
    int idx = k * half_hidden + group_idx * half_gs + lane + u * 32;
    cs[k][u] = float(cos_theta[idx]);
    sn[k][u] = float(sin_theta[idx]);
    pr[k][u] = int(packed_pairs[idx]);
  }
}

threadgroup float tile[ROWS_PER_TILE * 128];

float sc0 = float(channel_scales[gbase + lane * 4 + 0]);
float sc1 = float(channel_scales[gbase + lane * 4 + 1]);
float sc2 = float(channel_scales[gbase + lane * 4 + 2]);
float sc3 = float(channel_scales[gbase + lane * 4 + 3]);

for (int r = 0; r < ROWS_PER_TILE; r++) {
  int row = tile_idx * ROWS_PER_TILE + r;
  if (row < batch_size) {
    )" + elementType4 + R"( v = ((device const )" + elementType4 + R"(*)(x + row * hidden_size + gbase))[lane];
    *((threadgroup float4*)(tile + r * 128 + lane * 4)) =
        float4(float(v.x) * sc0, float(v.y) * sc1, float(v.z) * sc2, float(v.w) * sc3);
  }
}
simdgroup_barrier(mem_flags::mem_threadgroup);

for (int k = 0; k < KROT; k++) {
  for (int u = 0; u < 2; u++) {
    int pair = pr[k][u];
    int i_local = pair & 0xFFFF;
    int j_local = pair >> 16;
    float c = cs[k][u];
    float s = sn[k][u];
    for (int m = 0; m < ROWS_PER_TILE; m++) {
      float a = tile[m * 128 + i_local];
      float b = tile[m * 128 + j_local];
      tile[m * 128 + i_local] = a * c + b * s;
      tile[m * 128 + j_local] = b * c - a * s;
    }
  }
  simdgroup_barrier(mem_flags::mem_threadgroup);
}

for (int r = 0; r < ROWS_PER_TILE; r++) {
  int row = tile_idx * ROWS_PER_TILE + r;
  if (row < batch_size) {
    float4 w = *((threadgroup float4*)(tile + r * 128 + lane * 4));
    )" + elementType4 + " o = " + elementType4 + "(" + elementType + "(w.x), " + elementType + "(w.y), " +
            elementType + "(w.z), " + elementType + R"((w.w));
    *((device )" + elementType4 + R"(*)(out + row * hidden_size + gbase + lane * 4)) = o;
  }
}
)";
  return source;
}

nd::fast::Kernel makePairwiseRotationKernel(int rowsPerTile, int krot, const std::string& elementType,
                                            const std::string& elementType4) {
  return nd::fast::metalKernel("pairwise_rotation",
                               {"x", "packed_pairs", "cos_theta", "sin_theta", "channel_scales", "params"}, {"out"},
                               pairwiseRotationKernelSource(rowsPerTile, krot, elementType, elementType4));
}

}  // namespace zizezuderar
