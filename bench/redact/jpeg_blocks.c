/* Compares the quantised DCT coefficients of two JPEG files block by block:
 *   jpeg_blocks A.jpg B.jpg
 * prints one line a component: "component changed_blocks x0 y0 x1 y1", the changed
 * blocks' extent in image pixels (x1, y1 past the end; all 0 when none changed), or
 * "differ" when the frames' form or quantisation tables differ. Exit 1 on a read error. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>

struct err { struct jpeg_error_mgr pub; jmp_buf jump; };
static void fail(j_common_ptr c) { longjmp(((struct err*)c->err)->jump, 1); }

struct frame {
  struct jpeg_decompress_struct d;
  struct err e;
  FILE* f;
  jvirt_barray_ptr* coef;
};

static int open_frame(struct frame* fr, const char* path) {
  fr->d.err = jpeg_std_error(&fr->e.pub);
  fr->e.pub.error_exit = fail;
  if (setjmp(fr->e.jump)) return 0;
  jpeg_create_decompress(&fr->d);
  fr->f = fopen(path, "rb");
  if (!fr->f) return 0;
  jpeg_stdio_src(&fr->d, fr->f);
  jpeg_read_header(&fr->d, TRUE);
  fr->coef = jpeg_read_coefficients(&fr->d);
  return 1;
}

int main(int argc, char** argv) {
  static struct frame a, b;
  if (argc != 3 || !open_frame(&a, argv[1]) || !open_frame(&b, argv[2])) return 1;
  if (setjmp(a.e.jump) || setjmp(b.e.jump)) return 1;
  if (a.d.num_components != b.d.num_components || a.d.image_width != b.d.image_width ||
      a.d.image_height != b.d.image_height) {
    puts("differ");
    return 0;
  }
  for (int c = 0; c < a.d.num_components; ++c) {
    jpeg_component_info* ca = &a.d.comp_info[c];
    jpeg_component_info* cb = &b.d.comp_info[c];
    if (ca->h_samp_factor != cb->h_samp_factor || ca->v_samp_factor != cb->v_samp_factor ||
        memcmp(ca->quant_table->quantval, cb->quant_table->quantval, sizeof(UINT16) * 64) != 0) {
      puts("differ");
      return 0;
    }
    const long px = 8L * a.d.max_h_samp_factor / ca->h_samp_factor;
    const long py = 8L * a.d.max_v_samp_factor / ca->v_samp_factor;
    long n = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (JDIMENSION y = 0; y < ca->height_in_blocks; ++y) {
      JBLOCKARRAY ra = (*a.d.mem->access_virt_barray)((j_common_ptr)&a.d, a.coef[c], y, 1, FALSE);
      JBLOCKARRAY rb = (*b.d.mem->access_virt_barray)((j_common_ptr)&b.d, b.coef[c], y, 1, FALSE);
      for (JDIMENSION x = 0; x < ca->width_in_blocks; ++x) {
        if (memcmp(ra[0][x], rb[0][x], sizeof(JBLOCK)) == 0) continue;
        if (n == 0 || (long)x * px < x0) x0 = (long)x * px;
        if (n == 0 || (long)y * py < y0) y0 = (long)y * py;
        if ((long)(x + 1) * px > x1) x1 = (long)(x + 1) * px;
        if ((long)(y + 1) * py > y1) y1 = (long)(y + 1) * py;
        ++n;
      }
    }
    printf("%d %ld %ld %ld %ld %ld\n", c, n, x0, y0, x1, y1);
  }
  return 0;
}
