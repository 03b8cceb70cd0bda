#version 330
// Scanlines. Each output row is lit by how close it lies to the centre of
// its picture row; the brightest rows are lifted a little so that the
// picture keeps about its brightness.
#if defined(VERTEX)
in vec2 VertexCoord;
in vec2 TexCoord;
out vec2 uv;
void main()
{
    uv = TexCoord;
    gl_Position = vec4(VertexCoord * 2.0 - 1.0, 0.0, 1.0);
}
#elif defined(FRAGMENT)
uniform sampler2D Texture;
uniform vec2 InputSize;
uniform vec2 OutputSize;
in vec2 uv;
out vec4 color;

const float GAP = 0.45;  // darkness between rows, 0 none .. 1 black
const float LIFT = 1.15; // brightness at a row's centre

void main()
{
    vec3 rgb = texture(Texture, uv).rgb;
    // 0 at a picture row's centre, 1 at its edges.
    float across = abs(fract(uv.y * InputSize.y) - 0.5) * 2.0;
    // Below about two output rows per picture row there is no room for a gap.
    float room = clamp(OutputSize.y / InputSize.y - 1.0, 0.0, 1.0);
    float beam = mix(LIFT, 1.0 - GAP, smoothstep(0.3, 1.0, across));
    color = vec4(min(rgb * mix(1.0, beam, room), vec3(1.0)), 1.0);
}
#endif
