#version 330
// Soft CRT. The screen bulges a little, the beam blurs each picture row
// sideways and fades between rows, an aperture grille tints the output's
// columns red, green and blue in turn, and the corners fall off.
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

const float CURVE = 0.035;   // bulge of the glass
const float BLUR = 0.6;      // sideways spread of the beam, in picture pixels
const float SCANLINE = 0.3;  // darkness between rows
const float MASK = 0.12;     // strength of the grille's tint
const float VIGNETTE = 0.25; // darkening at the corners

vec2 bulge(vec2 p)
{
    vec2 c = p * 2.0 - 1.0;
    c *= 1.0 + CURVE * dot(c, c);
    return c * 0.5 + 0.5;
}

void main()
{
    vec2 p = bulge(uv);
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
        color = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    vec2 texel = 1.0 / InputSize;
    // Sample along the row's centre line so that the rows stay apart.
    float row = (floor(p.y * InputSize.y) + 0.5) * texel.y;
    vec3 rgb = texture(Texture, vec2(p.x, row)).rgb * 0.5;
    rgb += texture(Texture, vec2(p.x - BLUR * texel.x, row)).rgb * 0.25;
    rgb += texture(Texture, vec2(p.x + BLUR * texel.x, row)).rgb * 0.25;

    float across = abs(fract(p.y * InputSize.y) - 0.5) * 2.0;
    float room = clamp(OutputSize.y / InputSize.y - 1.0, 0.0, 1.0);
    rgb *= mix(1.0, 1.0 - SCANLINE * across * across, room) * (1.0 + SCANLINE * 0.4);

    int column = int(mod(gl_FragCoord.x, 3.0));
    vec3 grille = vec3(column == 0 ? 1.0 : 1.0 - MASK, column == 1 ? 1.0 : 1.0 - MASK,
                       column == 2 ? 1.0 : 1.0 - MASK);
    rgb *= grille * (1.0 + MASK * 0.6);

    vec2 edge = uv * (1.0 - uv);
    rgb *= mix(1.0 - VIGNETTE, 1.0, clamp(pow(edge.x * edge.y * 16.0, 0.25), 0.0, 1.0));
    color = vec4(min(rgb, vec3(1.0)), 1.0);
}
#endif
