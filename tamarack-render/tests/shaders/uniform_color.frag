#version 450
layout(set = 0, binding = 0, std140) uniform Color { vec4 color; } u;
layout(location = 0) out vec4 o_color;

void main() { o_color = u.color; }
