#version 450
// Scatters the computed media positions into the terrain's vertex buffer: entry i copies
// position `src` into the position of vertex `dst`; uv and cell flags stay.

layout(local_size_x = 64) in;

struct ScatterEntry {
  uint dst;
  uint src;
};

layout(set = 0, binding = 0, std430) readonly buffer Positions { float positions[]; };
layout(set = 0, binding = 1, std430) readonly buffer Scatters { ScatterEntry scatters[]; };
layout(set = 0, binding = 2, std430) buffer Vertices { float vertices[]; };  // six floats a vertex

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= uint(scatters.length())) return;
  ScatterEntry e = scatters[i];
  for (uint k = 0u; k < 3u; ++k) vertices[6u * e.dst + k] = positions[3u * e.src + k];
}
