#version 450
layout(local_size_x = 64) in;
layout(set = 0, binding = 0, std430) buffer Values { uint values[]; } out_values;

void main() {
  uint i = gl_GlobalInvocationID.x;
  out_values.values[i] = i * 3u + 1u;
}
