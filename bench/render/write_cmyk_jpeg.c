/* Writes raw 8-bit CMYK samples (width x height x 4, from stdin) as a JPEG on stdout:
 *   write_cmyk_jpeg WIDTH HEIGHT MODE    MODE: adobe (CMYK, Adobe marker), ycck (Adobe
 *   transform 2) or plain (CMYK without an Adobe marker). The samples are stored as given. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int w = atoi(argv[1]), h = atoi(argv[2]);
  if (w <= 0 || h <= 0) return 2;
  unsigned char* px = malloc((size_t)w * h * 4);
  if (!px || fread(px, 4, (size_t)w * h, stdin) != (size_t)w * h) return 1;
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, stdout);
  c.image_width = (JDIMENSION)w;
  c.image_height = (JDIMENSION)h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, strcmp(argv[3], "ycck") == 0 ? JCS_YCCK : JCS_CMYK);
  if (strcmp(argv[3], "plain") == 0) c.write_Adobe_marker = FALSE;
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = px + (size_t)c.next_scanline * w * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  free(px);
  return 0;
}
