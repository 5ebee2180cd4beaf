autocmd BufRead,BufNewFile *.bas set filetype=tesselbasic
