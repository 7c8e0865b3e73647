object Form1: TForm1
  Caption = 'x'
  object Button1: TButton
    Left = 8
  end
end
