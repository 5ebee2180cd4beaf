" Vim syntax file for tessel BASIC, the language of the tessel firmware.
" Copy editors/vim/ into ~/.vim/ (or ~/.config/nvim/): *.bas files are
" detected by ftdetect/tesselbasic.vim.
if exists("b:current_syntax")
  finish
endif

syntax case ignore
syntax keyword tesselKeyword let print if then else for to step next goto gosub return end
syntax match tesselFunction "\<\(abs\|right\$\)\ze\s*("
syntax match tesselComment "\<rem\>.*$"
syntax region tesselString start=+"+ end=+"+
syntax match tesselNumber "\<0x\x\+\>"
syntax match tesselNumber "\<\d\+\>"
syntax match tesselLineNumber "^\s*\d\+"
syntax case match

highlight default link tesselKeyword Keyword
highlight default link tesselFunction Function
highlight default link tesselComment Comment
highlight default link tesselString String
highlight default link tesselNumber Number
highlight default link tesselLineNumber LineNr

let b:current_syntax = "tesselbasic"
